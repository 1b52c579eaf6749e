// Time from starting a program to its first painted window on an X server (run it under Xvfb
// started with a black root, -br): the window is found by its title, and it counts as painted
// once a row across its middle holds anything but the black that shows before the first paint.
// Usage: bench_startup RUNS TITLE-A COMMAND-A TITLE-B COMMAND-B; the two are started in turns
// and the medians and their ratio printed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

bool Painted(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.width < 2 || attributes.height < 2)
        return false;
    XImage* row = XGetImage(display, window, 0, attributes.height / 2, static_cast<unsigned>(attributes.width), 1,
                            AllPlanes, ZPixmap);
    if (!row)
        return false;
    bool any = false;
    for (int x = 0; x < attributes.width && !any; ++x)
        any = (XGetPixel(row, x, 0) & 0xFFFFFF) != 0;
    XDestroyImage(row);
    return any;
}

Window FindWindow(Display* display, Window parent, const std::string& title, int depth = 0)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
        if (!found && depth < 2)
            found = FindWindow(display, children[i], title, depth + 1);
    }
    if (children)
        XFree(children);
    return found;
}

// Milliseconds to the first painted window, or a negative number when none came in time.
double StartOnce(Display* display, const std::string& title, const std::string& command)
{
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // The program's own output would only clutter the figures.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    const int spawned = posix_spawn(&pid, "/bin/sh", &files, &attributes, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return -1;
    double result = -1;
    while (Clock::now() - t0 < std::chrono::seconds(20)) {
        const Window window = FindWindow(display, DefaultRootWindow(display), title);
        if (window && Painted(display, window)) {
            result = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = 0;
            break;
        }
        usleep(500);
    }
    if (pid) {
        kill(-pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    XSync(display, False);
    return result;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s RUNS TITLE-A COMMAND-A TITLE-B COMMAND-B\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    const int runs = std::atoi(argv[1]);
    std::vector<double> a, b;
    // One start of each first warms the file cache and the font cache.
    for (int r = 0; r < runs + 1; ++r) {
        const double ta = StartOnce(display, argv[2], argv[3]);
        const double tb = StartOnce(display, argv[4], argv[5]);
        if (ta < 0 || tb < 0) {
            std::printf("start-up: %s showed no painted window\n", ta < 0 ? argv[2] : argv[4]);
            return 1;
        }
        if (r > 0) {
            a.push_back(ta);
            b.push_back(tb);
        }
    }
    std::printf("start-up to the first painted window (medians of %d, in turns): \"%s\" %.1f ms, \"%s\" %.1f ms,"
                " ratio %.2f\n",
                runs, argv[2], Median(a), argv[4], Median(b), Median(a) / Median(b));
    XCloseDisplay(display);
    return 0;
}
