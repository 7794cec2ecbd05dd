/*
 * Builds the texts for starting a Windows installer as plain strings, without calling Windows
 * itself. quote_windows_arg is the base: join_windows_args and the msiexec builders pass arguments
 * through it. nsis_words returns its words still unquoted, so they need quoting before they become
 * one command line.
 */
#include "shell/core/update_windows_cmdline.h"

namespace orvane_desktop::update {

std::vector<std::string> nsis_words(std::string_view install_mode, const std::vector<std::string>& launch_args,
                                    const std::vector<std::string>& installer_args) {
    std::vector<std::string> words;
    if (install_mode == "passive") words.push_back("/P");
    if (install_mode == "quiet") words.push_back("/S");
    words.push_back("/UPDATE");
    // A mode other than the three named here adds no mode word but still gets /R.
    if (install_mode != "basicUi") words.push_back("/R");
    words.push_back("/ARGS");
    words.insert(words.end(), launch_args.begin(), launch_args.end());
    words.insert(words.end(), installer_args.begin(), installer_args.end());
    return words;
}

std::string quote_windows_arg(std::string_view arg) {
    // Backslashes alone need no quoting, as they are literal unless a quote follows them. An empty
    // argument goes on to become "", or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote itself escaped.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');  // they precede the closing quote
    out += '"';
    return out;
}

std::string join_windows_args(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        // A quoted word is never empty, so out is empty only before the first one.
        if (!out.empty()) out += ' ';
        out += quote_windows_arg(a);
    }
    return out;
}

// Two layers of quoting: each argument is quoted for the relaunched program, then its quotes are
// doubled for msiexec. The single argument a b gives LAUNCHAPPARGS="""a b""", and no arguments
// give LAUNCHAPPARGS="".
std::string msi_launch_app_args(const std::vector<std::string>& launch_args) {
    std::string out = "LAUNCHAPPARGS=\"";
    for (size_t i = 0; i < launch_args.size(); ++i) {
        if (i) out += ' ';
        for (char c : quote_windows_arg(launch_args[i])) {
            if (c == '"') out += '"';  // msiexec reads "" as one quote inside a property value
            out += c;
        }
    }
    return out + "\"";
}

std::string msi_parameters(std::string_view installer_path, std::string_view install_mode,
                           const std::vector<std::string>& installer_args,
                           const std::vector<std::string>& launch_args) {
    // An unknown mode falls back to /passive.
    std::string mode = install_mode == "quiet" ? "/quiet" : install_mode == "basicUi" ? "/qb+" : "/passive";
    // msiexec reads a path with blanks only inside double quotes.
    std::string out = "/i \"" + std::string(installer_path) + "\" " + mode + " /promptrestart";
    for (const auto& a : installer_args) out += " " + quote_windows_arg(a);
    out += " AUTOLAUNCHAPP=True " + msi_launch_app_args(launch_args);
    return out;
}

std::string msiexec_path(std::string_view system_directory) {
    std::string dir(system_directory);
    // A drive root already ends in a backslash; other folders need one added.
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    return dir + "msiexec.exe";
}

std::string shell_execute_error_text(long code, std::string_view system_message) {
    switch (code) {
        case 0: return "the system is out of memory or resources";
        case 2: case 3: case 5: case 8: case 11: return std::string(system_message);
        case 26: return "a sharing violation occurred";
        case 27: case 31: return "no application is associated with the installer";
        case 28: case 29: case 30: return "the DDE transaction failed";
        case 32: return "the specified DLL was not found";
        default: return "ShellExecuteW failed with code " + std::to_string(code);
    }
}

}  // namespace orvane_desktop::update
