/*
 * Lets one program hold several test classes: static initialisers fill a map from file base name
 * to run function, and RunRegisteredTest looks its first argument up there, or lists the names and
 * returns 2.
 */
#include "testmain.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const char *Running = "";

std::map<std::string, TTestRun> &Registry()
{
    static std::map<std::string, TTestRun> registry;
    return registry;
}

std::string BaseName(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    std::string name = slash ? slash + 1 : path;
    return name.substr(0, name.rfind('.'));
}

int ListTests(const char *program)
{
    std::fprintf(stderr, "usage: %s TEST [test arguments]\ntests:", program);
    for (const auto &[name, run] : Registry())
        std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace

const char *RunningTest()
{
    return Running;
}

bool RegisterTest(const char *path, TTestRun run)
{
    return Registry().emplace(BaseName(path), run).second;
}

int RunRegisteredTest(int argc, char *argv[])
{
    const auto test = argc > 1 ? Registry().find(argv[1]) : Registry().end();
    if (test == Registry().end())
        return ListTests(argv[0]);
    Running = argv[1];
    std::vector<char *> args{argv[0]};
    // The range ends one past argc to copy the closing null: with argc 3, args holds the program,
    // argv[2] and null, and the count passed is 2.
    args.insert(args.end(), argv + 2, argv + argc + 1);
    return test->second(argc - 1, args.data());
}
