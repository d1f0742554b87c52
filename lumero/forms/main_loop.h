#pragma once
// The program's event loop around its main window.

namespace lumero {

class TfrmMain;

// Shows the window and runs the event loop until the window's close is
// confirmed (the exit paths of the window); returns the loop's exit code.
// No other window that closes ends the loop: a box answered while the main
// window is hidden in the tray leaves the program running. A window whose
// creation asked to close is shown only once the exit question is answered
// No; one closed by then is not shown, and 0 is returned. The desktop's
// session ending (Qt's quit) ends the program as a confirmed Exit does,
// without asking; the session's save writes the settings file at once.
int RunMainWindow(TfrmMain& window);

}  // namespace lumero
