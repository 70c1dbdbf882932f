#pragma once

class AppDelegate;
namespace platform {
class Window;
}

// The running application as the screens reach it (NSApp): its delegate, its
// main window and the one request that ends it. Also its entry point.
class Application {
public:
    // NSApplicationMain: the application object, the one-instance guard, the
    // roads to the end (signals, the session's end) and the delegate; runs
    // the event loop and answers the exit code.
    static int main(int argc, char** argv);

    // The delegate of this process (the last one made that still lives).
    static AppDelegate* delegate();
    static void setDelegate(AppDelegate* delegate);

    // Asks the application to end, through the delegate's road (a connected
    // VPN is stopped first); without a delegate the event loop just ends.
    static void terminate();
    static platform::Window* mainWindow();
};
