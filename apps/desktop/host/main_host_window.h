#pragma once
// The main window of Brenvoly Shell. Creating it runs the identifier migration, creates the App's
// view (which starts the App), installs it as the window's content keeping the window's frame,
// and registers the platform plugins with it.
#include <QMainWindow>

namespace brenvoly {

class AppView;

class MainHostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainHostWindow(QWidget* parent = nullptr);
    AppView* appView() const { return view_; }

private:
    AppView* view_ = nullptr;
};

}  // namespace brenvoly
