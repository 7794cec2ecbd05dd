// orvane_desktop: the desktop shell around the local agent's page.

#include "shell/gtk/shell_main.h"

int main(int argc, char** argv) { return orvane_desktop::shell_main(argc, argv); }
