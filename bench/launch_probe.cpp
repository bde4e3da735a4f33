#include "launch_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace tovalin::bench {

namespace {

// Windows come and go between the calls; a vanished one is simply skipped.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

// True when a mapped top-level window shows something other than black at
// its centre.
bool anyWindowDrawn(Display* x) {
    const Window root = DefaultRootWindow(x);
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, root, &rootReturn, &parent, &children, &count)) {
        return false;
    }
    bool drawn = false;
    for (unsigned int i = 0; i < count && !drawn; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable ||
            a.width < 50 || a.height < 50) {
            continue;
        }
        XImage* pixel =
            XGetImage(x, root, a.x + a.width / 2, a.y + a.height / 2, 1, 1, AllPlanes, ZPixmap);
        if (pixel) {
            drawn = (XGetPixel(pixel, 0, 0) & 0xffffff) != 0;
            XDestroyImage(pixel);
        }
    }
    if (children) {
        XFree(children);
    }
    return drawn;
}

// Sends SIGTERM, then SIGKILL if the program does not end within a second.
void stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

double msUntilFirstDrawn(const QString& display, const QString& program,
                         const QStringList& arguments, const QStringList& environment,
                         int timeoutMs) {
    const QByteArray displayName = display.toLocal8Bit();
    Display* x = XOpenDisplay(displayName.constData());
    if (!x) {
        return -1;
    }
    XSetErrorHandler(ignoreXError);
    XSync(x, False);

    std::vector<QByteArray> owned;
    owned.push_back(program.toLocal8Bit());
    for (const QString& a : arguments) {
        owned.push_back(a.toLocal8Bit());
    }
    const size_t argCount = owned.size();
    for (char** e = environ; *e; ++e) {
        owned.emplace_back(*e);
    }
    for (const QString& e : environment) {
        owned.push_back(e.toLocal8Bit());
    }
    owned.push_back("DISPLAY=" + displayName);
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (size_t i = 0; i < owned.size(); ++i) {
        (i < argCount ? argv : envp).push_back(owned[i].data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);

    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    double ms = -1;
    if (spawned == 0) {
        bool ended = false;
        for (;;) {
            const double elapsed = std::chrono::duration<double, std::milli>(
                                       std::chrono::steady_clock::now() - started)
                                       .count();
            if (anyWindowDrawn(x)) {
                ms = elapsed;
                break;
            }
            ended = waitpid(pid, nullptr, WNOHANG) == pid;
            if (ended || elapsed > timeoutMs) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!ended) {
            stop(pid);
        }
    }
    XCloseDisplay(x);
    return ms;
}

} // namespace tovalin::bench
