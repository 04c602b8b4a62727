// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/kernel/Translate.h"

#include <atomic>
#include <cstddef>

namespace {

// Written once by the window layer at start, read by any thread.
std::atomic<TextTranslator> g_translate{nullptr};

}   // namespace

void SetTextTranslator(TextTranslator translate) { g_translate.store(translate); }

std::string Tr(const char* context, const char* text)
{
    const TextTranslator translate = g_translate.load();
    return translate != nullptr ? translate(context, text, -1) : std::string(text);
}

std::string TrN(const char* context, const char* text, const char*, int n)
{
    const TextTranslator translate = g_translate.load();
    if (translate != nullptr)
        return translate(context, text, n);
    // English: "(s)" is "s" but for one.
    std::string result = text;
    const std::size_t at = result.find("%n");
    if (at != std::string::npos)
        result.replace(at, 2, std::to_string(n));
    for (std::size_t s = result.find("(s)"); s != std::string::npos; s = result.find("(s)", s))
        result = result.substr(0, s) + (n == 1 ? "" : "s") + result.substr(s + 3);
    return result;
}

std::string FormatText(std::string text, std::initializer_list<std::string> args)
{
    // One pass, so that an argument holding "%2" is left as it is.
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const auto n = static_cast<std::size_t>(next - '1');
        if (text[i] == '%' && next >= '1' && next <= '9' && n < args.size()) {
            result += *(args.begin() + n);
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}
