/*
 * Turns the raw environment value or the resource folder into a command line, then that command's
 * program name into a file path. The word splitter feeds the chooser, whose program then goes to
 * the resolver, which reports failure as text. No state is kept between calls, and no process is
 * started here.
 */
#include "shell/core/agent_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include "shell/core/utf8_text.h"

namespace orvane_desktop {

std::vector<std::string> split_command_words(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    bool in_word = false;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const auto c = decode_utf8_at(text, pos);
        if (!c) ++pos;  // not reached for valid input; the byte stays part of the word
        if (c && is_unicode_white_space(*c)) {
            // Only a word that has begun is closed, so leading, trailing and repeated blanks give
            // no empty words. The clear() below is needed because a moved-from string has
            // unspecified content.
            if (in_word) words.push_back(std::move(current));
            current.clear();
            in_word = false;
        } else {
            current.append(text.substr(start, pos - start));
            in_word = true;
        }
    }
    if (in_word) words.push_back(std::move(current));
    return words;
}

AgentCommand choose_agent_command(const std::optional<std::string>& env_value,
                                  const std::string& resource_dir) {
    AgentCommand cmd;
    if (env_value && is_valid_utf8(*env_value)) {
        std::vector<std::string> words = split_command_words(*env_value);
        // "python3 -m agent" gives the program python3 and the arguments -m, agent, serve, --port,
        // 0.
        if (!words.empty()) {
            cmd.program = std::move(words.front());
            cmd.args.assign(std::make_move_iterator(words.begin() + 1),
                            std::make_move_iterator(words.end()));
        }
    } else {
        cmd.program = resource_dir + "/orvane-local/orvane-local";
    }
    cmd.args.insert(cmd.args.end(), {"serve", "--port", "0"});
    return cmd;
}

namespace {

bool is_executable_file(const std::string& path) {
    struct stat st {};
    // Directories can pass the execute check too, hence the test for a regular file.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

ResolvedProgram resolve_agent_program(const std::string& program, const std::string& exe_dir,
                                      const std::optional<std::string>& path_env) {
    if (program.empty() || program.back() == '/') return {{}, "program path has no file name"};
    // Existence is not checked here, so a missing file shows up only when the program is started.
    if (program.find('/') != std::string::npos) return {program, {}};

    std::vector<std::string> dirs;
    if (!exe_dir.empty()) dirs.push_back(exe_dir);
    if (path_env) {
        size_t start = 0;
        // "/a:/b" has size 5: start goes 0, 3, 6 and the loop ends. With <=, an empty tail after a
        // last colon is still visited, then dropped below.
        while (start <= path_env->size()) {
            size_t end = path_env->find(':', start);
            if (end == std::string::npos) end = path_env->size();
            std::string dir = path_env->substr(start, end - start);
            // An empty or relative entry would mean the current folder: never searched.
            if (!dir.empty() && dir.front() == '/') dirs.push_back(std::move(dir));
            start = end + 1;
        }
    }
    for (const std::string& dir : dirs) {
        std::string candidate = dir + "/" + program;
        if (is_executable_file(candidate)) return {candidate, {}};
    }
    return {{}, "program not found"};
}

}  // namespace orvane_desktop
