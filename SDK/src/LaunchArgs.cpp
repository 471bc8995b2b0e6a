#include "src/LaunchArgs.h"

#include <vector>

namespace VorlSdk {

namespace {

const wchar_t kPrefixCharacters[] = L"-,;\\";

// A token becomes two at its first "=": the name part and the value part
// (possibly empty, possibly holding further "=").
void AppendSplitAtEquals(std::vector<std::wstring>& tokens, const std::wstring& token) {
    const size_t equals = token.find(L'=');
    if (equals == std::wstring::npos) {
        tokens.push_back(token);
        return;
    }
    tokens.push_back(token.substr(0, equals));
    tokens.push_back(token.substr(equals + 1));
}

// Splits at single spaces; a token that starts with a double quote and ends
// at a space runs to the closing quote. The last token is taken as it stands.
std::vector<std::wstring> Tokenise(const std::wstring& text) {
    std::vector<std::wstring> tokens;
    const size_t firstSpace = text.find(L' ');
    if (firstSpace == std::wstring::npos) {
        AppendSplitAtEquals(tokens, text);
        return tokens;
    }
    AppendSplitAtEquals(tokens, text.substr(0, firstSpace));
    size_t scan = firstSpace + 1;
    for (;;) {
        const size_t space = text.find(L' ', scan);
        if (space == std::wstring::npos) {
            AppendSplitAtEquals(tokens, text.substr(scan));
            return tokens;
        }
        if (space > scan && text[scan] == L'"') {
            const size_t closing = text.find(L'"', scan + 1);
            if (closing == std::wstring::npos) {
                AppendSplitAtEquals(tokens, text.substr(scan + 1));
                return tokens;
            }
            AppendSplitAtEquals(tokens, text.substr(scan + 1, closing - scan - 1));
            const size_t after = text.find(L' ', closing);
            if (closing + 1 == text.size() || after == std::wstring::npos) return tokens;
            scan = after + 1;
            continue;
        }
        AppendSplitAtEquals(tokens, text.substr(scan, space - scan));
        if (space + 1 == text.size()) return tokens;
        scan = space + 1;
    }
}

}  // namespace

LaunchArgs& LaunchArgs::Instance() {
    static LaunchArgs instance;
    return instance;
}

void LaunchArgs::Parse(const std::wstring& commandLine) {
    const std::vector<std::wstring> tokens = Tokenise(commandLine);
    std::lock_guard<std::mutex> lock(mutex_);
    commandLine_ = commandLine;
    // emplace never replaces: the first occurrence of a name wins.
    std::wstring pendingName;
    bool previousWasName = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::wstring& token = tokens[i];
        const size_t nameStart = token.find_first_not_of(kPrefixCharacters);
        const bool isValue = nameStart == 0 || nameStart == std::wstring::npos;
        if (isValue) {
            args_.emplace(pendingName, token.empty() ? kFlagValue : token);
            pendingName.clear();
            previousWasName = false;
            continue;
        }
        if (previousWasName) args_.emplace(pendingName, kFlagValue);
        pendingName = token.substr(nameStart);
        if (i + 1 == tokens.size()) args_.emplace(pendingName, kFlagValue);
        previousWasName = true;
    }
}

std::wstring LaunchArgs::GetArg(const std::wstring& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = args_.find(name);
    return it != args_.end() ? it->second : std::wstring();
}

std::wstring LaunchArgs::CommandLine() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commandLine_;
}

}  // namespace VorlSdk
