/*
 * Starts a program as a child process and polls the X server until a wide window shows something.
 * msUntilFirstDrawn() connects to the display before it spawns the child, so connecting is not
 * part of the time, and then takes turns looking at the screen and checking whether the child has
 * ended. A child still running afterwards is stopped and reaped, whether it drew or not.
 * anyWindowDrawn() looks at all top-level windows and not just the child's, so no other wide
 * window may be on that display.
 */
#include "launch_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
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

// Message boxes and other small windows do not count as the first window.
constexpr int kMinWidth = 1000;

// Windows come and go between the calls; a vanished one is simply skipped.
int ignoreXError(Display*, XErrorEvent*) {
    // Xlib's default handler would end the whole process on such an error.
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
            a.width < kMinWidth) {
            continue;
        }
        // Reads the root at the window's centre, so it sees what is on the screen there. A 1280 by
        // 771 window at 0,0 is probed at 640,385.
        XImage* pixel =
            XGetImage(x, root, a.x + a.width / 2, a.y + a.height / 2, 1, 1, AllPlanes, ZPixmap);
        if (pixel) {
            // Only the 24 colour bits count; anything in the byte above them is ignored.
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
    // Waits without a limit, since SIGKILL cannot be caught, and reaps the child so that no zombie
    // stays.
    waitpid(pid, nullptr, 0);
}

} // namespace

double msUntilFirstDrawn(const QString& display, const QString& program,
                         const QStringList& environment, const QString& workDir, int timeoutMs) {
    const QByteArray displayName = display.toLocal8Bit();
    // The server may still be busy with the client stopped just before.
    Display* x = nullptr;
    // Up to 200 tries 10 ms apart, so about two seconds.
    for (int attempt = 0; attempt < 200 && !x; ++attempt) {
        x = XOpenDisplay(displayName.constData());
        if (!x) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!x) {
        return -1;
    }
    // The handler holds for the whole process and stays set after this function returns.
    XSetErrorHandler(ignoreXError);
    XSync(x, False);

    QStringList variables = environment;
    variables << QStringLiteral("DISPLAY=") + display;
    std::vector<QByteArray> owned;
    for (char** e = environ; *e; ++e) {
        const QByteArray inherited(*e);
        // The name keeps its equals sign, so DISPLAY= replaces only that variable and not a longer
        // name that begins the same.
        const QByteArray name = inherited.left(inherited.indexOf('=') + 1);
        const bool overridden =
            std::any_of(variables.begin(), variables.end(),
                        [&name](const QString& v) { return v.toLocal8Bit().startsWith(name); });
        if (!overridden) {
            owned.push_back(inherited);
        }
    }
    for (const QString& v : variables) {
        owned.push_back(v.toLocal8Bit());
    }
    QByteArray path = program.toLocal8Bit();
    std::vector<char*> argv = {path.data(), nullptr};
    std::vector<char*> envp;
    // The pointers lead into `owned`, which must be complete by now and outlive the spawn.
    for (QByteArray& v : owned) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    const QByteArray dir = workDir.toLocal8Bit();

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    // The child changes directory before the program is started, so a relative program path is
    // looked up from workDir.
    posix_spawn_file_actions_addchdir_np(&files, dir.constData());

    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    double ms = -1;
    if (spawned == 0) {
        bool ended = false;
        for (;;) {
            // Taken before the look at the screen, so the time of that look is not included.
            const double elapsed = std::chrono::duration<double, std::milli>(
                                       std::chrono::steady_clock::now() - started)
                                       .count();
            if (anyWindowDrawn(x)) {
                ms = elapsed;
                break;
            }
            // This call also reaps the child, so stop() must not signal the pid afterwards.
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
