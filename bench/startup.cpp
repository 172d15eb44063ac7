// Time from process start to the main window shown, and the process's peak memory, with no
// instrument anywhere and discovery pointed at loopback: the program leaves as soon as its window
// is up (PHOTREL_QUIT_WHEN_SHOWN). Measured on Qt's off-screen platform and on a real X11 server
// (an Xvfb of its own), there also with Qt's OpenGL integration forced back on, as it loads unless
// the program turns it off. Prints the medians of 7 runs each (targets under X11: 0.45 s, 60 MiB).
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

constexpr int kRuns = 7;

struct Run
{
    double seconds = 0;
    double mebibytes = 0;
};

pid_t spawn(const std::vector<std::string> &arguments, const std::vector<std::string> &environment)
{
    std::vector<char *> argv, envp;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string &entry : environment)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// One start of the program; its own peak memory from wait4.
Run startOnce(const std::vector<std::string> &environment)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn({PHOTREL_EXECUTABLE}, environment);
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "photrel did not start and quit cleanly\n");
        std::exit(1);
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), usage.ru_maxrss / 1024.0};
}

Run median(const std::vector<std::string> &environment)
{
    std::vector<double> seconds, mebibytes;
    for (int run = 0; run < kRuns; ++run) {
        const Run one = startOnce(environment);
        seconds.push_back(one.seconds);
        mebibytes.push_back(one.mebibytes);
    }
    std::sort(seconds.begin(), seconds.end());
    std::sort(mebibytes.begin(), mebibytes.end());
    return {seconds[kRuns / 2], mebibytes[kRuns / 2]};
}

std::vector<std::string> withExtra(std::vector<std::string> environment, const std::vector<std::string> &extra)
{
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    std::vector<std::string> common;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        if (text.rfind("QT_QPA_PLATFORM=", 0) != 0 && text.rfind("DISPLAY=", 0) != 0 &&
            text.rfind("QT_XCB_GL_INTEGRATION=", 0) != 0)
            common.push_back(text);
    }
    for (const QString &entry : {QString("PHOTREL_QUIT_WHEN_SHOWN=1"), QString("PHOTREL_DISCOVERY_ADDRESS=127.0.0.1"),
                                 QString("PHOTREL_SERIAL_PORTS="), "XDG_CONFIG_HOME=" + home.filePath("config"),
                                 "LOCALAPPDATA=" + home.filePath("appdata")})
        common.push_back(entry.toStdString());

    const Run offscreen = median(withExtra(common, {"QT_QPA_PLATFORM=offscreen"}));
    std::printf("off-screen:                    %.3f s  %5.1f MiB\n", offscreen.seconds, offscreen.mebibytes);

    // A display of our own, so nothing else drawing on it counts.
    const std::string display = ":97";
    const pid_t server = spawn({"/usr/bin/Xvfb", display, "-screen", "0", "1920x1200x24", "-nolisten", "tcp"}, common);
    for (int wait = 0; wait < 100 && !QFileInfo::exists("/tmp/.X11-unix/X97"); ++wait)
        QThread::msleep(50);
    if (server < 0 || !QFileInfo::exists("/tmp/.X11-unix/X97")) {
        std::fprintf(stderr, "no Xvfb: the X11 figures are left out\n");
        return 0;
    }
    const auto x11 = withExtra(common, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
    const Run plain = median(x11);
    const Run withGl = median(withExtra(x11, {"QT_XCB_GL_INTEGRATION=xcb_glx"}));
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    std::printf("X11 (Xvfb):                    %.3f s  %5.1f MiB  (targets 0.45 s, 60 MiB)\n", plain.seconds,
                plain.mebibytes);
    std::printf("X11 with OpenGL integration:   %.3f s  %5.1f MiB\n", withGl.seconds, withGl.mebibytes);
    std::printf("ratios without/with OpenGL:    time %.2f, memory %.2f; X11/off-screen time %.2f\n",
                plain.seconds / withGl.seconds, plain.mebibytes / withGl.mebibytes, plain.seconds / offscreen.seconds);
    return 0;
}
