#pragma once
// The main button of the sign-in forms: full width, at least 48 px high, orange with black bold
// content and an orange glow. While loading it shows a black spinning ring instead of the label
// and does nothing; without an action it is disabled (no glow).
#include <QAbstractButton>
#include <QString>
#include <QVariantAnimation>
#include <functional>

namespace brenvoly::ui {

class AuthPrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    AuthPrimaryButton(const QString& label, const QString& loadingLabel, bool loading,
                      std::function<void()> onPressed, QWidget* parent = nullptr);

    void setLoading(bool loading);
    void setOnPressed(std::function<void()> onPressed);
    bool isLoading() const { return loading_; }
    bool hasAction() const { return static_cast<bool>(onPressed_); }
    bool hasGlow() const;
    QString label() const { return label_; }

    // The screen-reader label of a label: without its first "> ".
    static QString spokenLabel(const QString& label);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    QString label_;
    QString loadingLabel_;
    bool loading_;
    std::function<void()> onPressed_;
    QVariantAnimation spin_;
};

}  // namespace brenvoly::ui
