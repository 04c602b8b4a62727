#include "platform/ui/App.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
