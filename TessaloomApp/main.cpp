// The Tessaloom program: the application shell does everything (see
// ui/shell/qt/TessaloomApplication.h for its arguments).
#include "TessaloomApp/ui/shell/qt/TessaloomApplication.h"

int main(int argc, char** argv) { return tessaloom::ui::shell::runTessaloomApplication(argc, argv); }
