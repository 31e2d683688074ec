// Orvane: one window whose web view shows the app's documents.
#include "platform/app.h"

int main(int argc, char** argv) { return orv::runApp(argc, argv); }
