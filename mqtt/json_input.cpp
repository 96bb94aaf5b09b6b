#include "json_input.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// Deeper than the parser takes.
constexpr size_t max_depth = 1024;

// The keys of every object, compared as written: a key must be printable ASCII without escapes
// (which could spell one key two ways), and appear once in its object. Whether the text is JSON
// at all is the parser's to say.
bool keys_plain_and_unique(const QByteArray& text) {
    struct level {
        bool object = false;
        bool expect_key = false;
        std::unordered_set<std::string_view> keys;
    };
    std::vector<level> levels;
    const char* p = text.constData();
    const char* const end = p + text.size();
    while (p < end) {
        const char c = *p++;
        if (c == '"') {
            const char* const begin = p;
            bool plain = true;
            while (p < end && *p != '"') {
                const unsigned char u = static_cast<unsigned char>(*p);
                plain = plain && u >= 32 && u < 127 && u != '\\';
                p += *p == '\\' && p + 1 < end ? 2 : 1;
            }
            if (!levels.empty() && levels.back().object && levels.back().expect_key) {
                if (!plain ||
                    !levels.back().keys.insert(std::string_view(begin, size_t(p - begin))).second)
                    return false;
                levels.back().expect_key = false;
            }
            if (p < end)
                ++p; // the closing quote
        } else if (c == '{' || c == '[') {
            if (levels.size() == max_depth)
                return false;
            levels.emplace_back();
            levels.back().object = c == '{';
            levels.back().expect_key = c == '{';
        } else if (c == '}' || c == ']') {
            if (!levels.empty())
                levels.pop_back();
        } else if (c == ',' && !levels.empty() && levels.back().object) {
            levels.back().expect_key = true;
        }
    }
    return true;
}

} // namespace

bool read_json_object(const QByteArray& text, QJsonObject* object) {
    if (!keys_plain_and_unique(text))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *object = document.object();
    return true;
}

qint64 json_record_number(const QJsonValue& value) {
    constexpr double largest = 9007199254740992.0; // 2^53
    const double number = value.isDouble() ? value.toDouble() : -1;
    return number >= 0 && number <= largest ? qint64(number) : -1;
}
