// mafia-client: the desktop client. Shows any scene file; the screens' controllers are installed by
// the RunClient hook.
#include "app/client_app.h"

int main(int argc, char** argv) { return app::RunClient(argc, argv); }
