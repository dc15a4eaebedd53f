#pragma once
// Collects the console lines written while it lives (through Qt's message handler), so a test
// can check a component's exact log lines and that no secret appears in them.
#include <QStringList>
#include <QtGlobal>

namespace brenvoly::testing {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& line) const;        // an exact line
    bool anyContains(const QString& fragment) const;  // a fragment of any line
    void clear();

private:
    QtMessageHandler previous_ = nullptr;
};

}  // namespace brenvoly::testing
