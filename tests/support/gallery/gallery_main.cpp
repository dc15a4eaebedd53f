// brenvoly_gallery [output folder] [name filter]
// Renders every registered gallery entry in the dark and the light theme to
// <output>/<theme>/<area>__<entry>.png and writes <output>/index.html beside them. Exits
// non-zero when an entry cannot be built, renders blank or cannot be written.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTextStream>
#include <cstdio>

#include "brenvoly_ui/theme/app_theme.h"
#include "support/gallery/gallery_frame.h"
#include "support/gallery/gallery_registry.h"
#include "support/test_process_end.h"
#include "support/ui/ui_test_env.h"

using namespace brenvoly;

namespace {
// A blank picture (one colour everywhere) means the component drew nothing.
bool isBlank(const QImage& img) {
    // A null image counts as blank and has to be caught first, as it has no pixel at 0, 0 to read.
    if (img.isNull()) {
        return true;
    }
    // The top left pixel is the reference. Only every second pixel of every second row is compared
    // with it, so a 480 x 320 picture takes at most 240 * 160 = 38400 reads, and the first
    // difference ends the search.
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); y += 2) {
        for (int x = 0; x < img.width(); x += 2) {
            if (img.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    // Stands before the QApplication because Qt chooses its platform plugin in that constructor;
    // environment settings made later would not count.
    testing::prepareUiEnvironment();
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const QString out = args.size() > 1 ? args.at(1) : QStringLiteral(BRENVOLY_GALLERY_DEFAULT_OUT);
    // Arguments go by position, so a filter can only be given together with an output folder.
    const QString filter = args.size() > 2 ? args.at(2) : QString();
    if (!testing::finishUiSetup(app)) {
        return 2;
    }
    // Both counters decide the exit code: 0 needs no failure and at least one picture, so a filter
    // that matches nothing ends with 1. A failed setup has already returned 2.
    int failures = 0;
    int written = 0;
    QStringList rows;
    QSet<QString> seen;
    const struct {
        const char* folder;
        ui::AppTheme theme;
    } themes[] = {{"dark", ui::AppTheme::darkTheme()}, {"light", ui::AppTheme::lightTheme()}};
    for (const auto& area : gallery::galleryAreas()) {
        for (const auto& entry : area.entries()) {
            const QString file = gallery::fileSafeName(area.name) + QStringLiteral("__") + gallery::fileSafeName(entry.name) +
                                 QStringLiteral(".png");
            // The filter is a case-sensitive part of the finished file name: "overlays__snackbar"
            // picks snackbar and snackbar_long, while a filter with capitals matches nothing, as
            // the names are lower case.
            if (!filter.isEmpty() && !file.contains(filter)) {
                continue;
            }
            // Names that differ only in case or in dropped characters give one file, e.g. "Flow
            // Chips" and "flow_chips". The second is refused here, before it could overwrite the
            // first one's pictures.
            if (seen.contains(file)) {
                std::fprintf(stderr, "FAIL %s: duplicate entry name\n", qPrintable(file));
                ++failures;
                continue;
            }
            seen.insert(file);
            QString row = QStringLiteral("<tr><td>%1 / %2</td>").arg(area.name.toHtmlEscaped(), entry.name.toHtmlEscaped());
            for (const auto& t : themes) {
                // The theme goes in before the frame is built, because factories read colours
                // while they build. Each theme therefore gets a frame of its own, destroyed at the
                // end of the turn.
                ui::AppTheme::install(app, t.theme);
                const QString dir = out + QLatin1Char('/') + QLatin1String(t.folder);
                QDir().mkpath(dir);
                gallery::GalleryFrame frame(entry);
                if (!frame.ok()) {
                    std::fprintf(stderr, "FAIL %s (%s): the factory built nothing\n", qPrintable(file), t.folder);
                    ++failures;
                    continue;
                }
                const QImage img = frame.grab();
                // A blank picture counts as a failure but is still saved and listed, so it can be
                // looked at.
                if (isBlank(img)) {
                    std::fprintf(stderr, "FAIL %s (%s): blank picture\n", qPrintable(file), t.folder);
                    ++failures;
                }
                if (!img.save(dir + QLatin1Char('/') + file)) {
                    std::fprintf(stderr, "FAIL %s (%s): cannot write into %s\n", qPrintable(file), t.folder, qPrintable(dir));
                    ++failures;
                    continue;
                }
                ++written;
                row += QStringLiteral("<td><img src=\"%1/%2\"></td>").arg(QLatin1String(t.folder), file);
            }
            rows << row + QStringLiteral("</tr>");
        }
    }
    // The image paths are relative, as the index lies beside the theme folders. The file is
    // replaced on each run, so after a filtered run it lists the matching entries only.
    QFile index(out + QStringLiteral("/index.html"));
    if (index.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream s(&index);
        s << "<!doctype html><meta charset=\"utf-8\"><title>brenvoly gallery</title>"
             "<style>body{background:#222;color:#ccc;font-family:monospace}td{vertical-align:top;padding:8px}"
             "img{border:1px solid #444}</style><table><tr><th></th><th>dark</th><th>light</th></tr>\n"
          << rows.join(QLatin1Char('\n')) << "\n</table>\n";
    }
    std::printf("gallery: %d pictures in %s, %d failures\n", written, qPrintable(QDir(out).absolutePath()), failures);
    // Ends with the application still up, as the test binaries do.
    testing::endTestProcess(failures == 0 && written > 0 ? 0 : 1);
}
