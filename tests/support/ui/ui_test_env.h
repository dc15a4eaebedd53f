#pragma once
// The environment of widget tests and the gallery: headless, German, with the App's fonts and
// theme, so that what a test measures and what the gallery shows is what a user sees.
class QApplication;

namespace brenvoly::testing {

// Before the QApplication exists: the offscreen platform unless another one was asked for.
void prepareUiEnvironment();

// After it exists: German locale, the base font and the dark theme. False when the Noto fonts
// are missing (the caller reports it).
bool finishUiSetup(QApplication& app);

}  // namespace brenvoly::testing
