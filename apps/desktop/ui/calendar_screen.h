#pragma once
// The calendar page: the shared calendar is not switched on, and the page says so.
#include <QWidget>

namespace brenvoly {

class AppRouter;

class CalendarScreen : public QWidget {
    Q_OBJECT
public:
    explicit CalendarScreen(AppRouter& router, QWidget* parent = nullptr);

private:
    AppRouter& router_;
};

}  // namespace brenvoly
