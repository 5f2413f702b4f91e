// The Tessaloom program: the application shell does everything (see
// ui/app/qt/TessaloomApplication.h for its arguments).
#include "TessaloomApp/ui/app/qt/TessaloomApplication.h"

int main(int argc, char** argv) { return tessaloom::ui::shell::runTessaloomApplication(argc, argv); }
