// tools/league/standings_file.cpp -- writing, parsing and checking the signed
// standings file. The parser walks the bytes once, line by line, with a bound
// on every field, so a hostile file costs no more than its bounded size.
#include "league/standings_file.h"

#include <sodium.h>

#include <charconv>

namespace {

// Turns standings into signed text and back again, with the signature check as a step of its own.
// standingsEncode filters and cuts names, writes the lines in a fixed order and signs all that
// precedes the signature line. standingsParse walks the same order and hands back the signed bytes
// and the signature without judging them; standingsVerify then has to succeed with the parsed key
// before the contents count as that key's. The signedPart it returns is a view into the input, so
// the input must outlive it. No state is kept between calls.
bool isNameByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// Allows one spelling per number: "0" passes, "007" and an empty text do not. Nineteen digits can
// still exceed an int64_t, which decimalValue then refuses.
bool isDecimal(std::string_view text) {
    if (text.empty() || text.size() > 19) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return text.size() == 1 || text[0] != '0';
}

// Succeeds only when the whole text was used and the value fits T: "12x" stops early, and
// "2147483648" is out of range for a 32-bit score.
template <typename T>
bool decimalValue(std::string_view text, T& out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc{} && r.ptr == text.data() + text.size();
}

// The digit loop keeps out the minus sign that from_chars would accept. Leading zeros pass here,
// so "00012" is 12, while "40000" parses and then fails the upper bound.
bool numberInRange(std::string_view text, int low, int& out) {
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return decimalValue(text, out) && out >= low && out <= 32767;
}

// The next line (without its LF) of data from pos; false when no LF follows
// or the line is longer than maxLength.
bool nextLine(std::string_view data, std::size_t& pos, std::size_t maxLength,
              std::string_view& line) {
    std::size_t end = data.find('\n', pos);
    if (end == std::string_view::npos || end - pos > maxLength) return false;
    line = data.substr(pos, end - pos);
    pos = end + 1;
    return true;
}

// "keyword value": value, when the line starts with the keyword and a space.
bool field(std::string_view line, std::string_view keyword, std::string_view& value) {
    // The length test comes first so that line[keyword.size()] exists.
    if (line.size() <= keyword.size() || line.substr(0, keyword.size()) != keyword ||
        line[keyword.size()] != ' ')
        return false;
    value = line.substr(keyword.size() + 1);
    return true;
}

bool hasControl(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
    return false;
}

std::string cut(std::string text, std::size_t length) {
    if (text.size() > length) text.resize(length);
    return text;
}

}  // namespace

std::string standingsFilterName(std::string_view name) {
    std::string out(name);
    // The cast matters where char is signed: bytes from 128 up would be negative there and turn
    // into dots.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '.';
    return out;
}

bool standingsIsFileName(std::string_view name) {
    // The shortest accepted name has 8 characters: 3 of prefix, 1 between, 4 of suffix. "lg-.lge"
    // with 7 fails. This also keeps the substr calls below in range.
    if (name.size() > STANDINGS_NAME_MAX ||
        name.size() <= STANDINGS_NAME_PREFIX.size() + STANDINGS_NAME_SUFFIX.size())
        return false;
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    if (lower(name.substr(0, STANDINGS_NAME_PREFIX.size())) != STANDINGS_NAME_PREFIX) return false;
    if (lower(name.substr(name.size() - STANDINGS_NAME_SUFFIX.size())) != STANDINGS_NAME_SUFFIX)
        return false;
    // The suffix is left out because its dot is no name byte. No slash or second dot gets through,
    // so an accepted name cannot lead out of a directory.
    for (char c : name.substr(0, name.size() - STANDINGS_NAME_SUFFIX.size()))
        if (!isNameByte(c)) return false;
    return true;
}

std::string standingsHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A bad digit leaves out with the bytes decoded before it, so use out only on true. The pair "4f"
// gives 4 * 16 + 15 = 79.
bool standingsFromHex(std::string_view hex, std::size_t n, std::string& out, bool anyCase) {
    if (hex.size() != n * 2) return false;
    auto value = [anyCase](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (anyCase && c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    for (std::size_t i = 0; i < n; ++i) {
        int hi = value(hex[2 * i]), lo = value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Fills a local copy, so out changes only on success. For "1:234/56.7@net" the domain "net" is
// split off first, then zone 1, net 234, node 56 and point 7 are cut at the colon, slash and dot.
bool standingsParseAddress(std::string_view text, FtnAddress& out) {
    FtnAddress a;
    std::size_t at = text.find('@');
    if (at != std::string_view::npos) {
        a.domain = std::string(text.substr(at + 1));
        text = text.substr(0, at);
        if (a.domain.empty() || a.domain.size() > 8) return false;
        for (char c : a.domain)
            if (!isNameByte(c)) return false;
    }
    std::size_t colon = text.find(':'), slash = text.find('/');
    // A slash before the colon would make slash - colon - 1 wrap round to a huge length below.
    if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon)
        return false;
    std::string_view nodePart = text.substr(slash + 1);
    std::size_t dot = nodePart.find('.');
    if (!numberInRange(text.substr(0, colon), 1, a.zone) ||
        !numberInRange(text.substr(colon + 1, slash - colon - 1), 0, a.net) ||
        !numberInRange(nodePart.substr(0, dot), 0, a.node))
        return false;
    if (dot != std::string_view::npos && !numberInRange(nodePart.substr(dot + 1), 0, a.point))
        return false;
    out = a;
    return true;
}

std::string standingsEncode(const Standings& s, const std::string& secretKey) {
    std::string out(STANDINGS_MAGIC);
    out += "key " + standingsHex(s.key) + "\n";
    out += "board " + cut(standingsFilterName(s.board), STANDINGS_BOARD_LENGTH) + "\n";
    out += "address " + s.address + "\n";
    out += "sequence " + std::to_string(s.sequence) + "\n";
    out += "time " + std::to_string(s.time) + "\n";
    // The count line and the loop share this capped number, or the parser would look for lines
    // that are not there. Players go out in the order given, and those past the cap are dropped.
    std::size_t count = std::min<std::size_t>(s.players.size(), STANDINGS_MAX_PLAYERS);
    out += "players " + std::to_string(count) + "\n";
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = cut(standingsFilterName(s.players[i].name), STANDINGS_NAME_LENGTH);
        // The parser refuses an empty name, so one is written as a dot.
        if (name.empty()) name = ".";
        out += std::to_string(s.players[i].score) + " " + name + "\n";
    }
    unsigned char sig[crypto_sign_BYTES];
    // Signs all the lines so far, the same bytes standingsParse returns as signedPart. libsodium
    // reads 64 bytes from secretKey without being told its length, so a shorter key must not be
    // passed.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(out.data()),
                         out.size(), reinterpret_cast<const unsigned char*>(secretKey.data()));
    out += "signature " + standingsHex(std::string_view(reinterpret_cast<char*>(sig), sizeof sig)) +
           "\n";
    return out;
}

std::string standingsParse(std::string_view data, Standings& out, std::string_view& signedPart,
                           std::string& signature) {
    if (data.size() > STANDINGS_MAX_BYTES) return "too big";
    if (data.substr(0, STANDINGS_MAGIC.size()) != STANDINGS_MAGIC) return "not a league file";
    std::size_t pos = STANDINGS_MAGIC.size();
    std::string_view line, value;
    Standings s;
    auto header = [&](std::string_view keyword, std::size_t maxLength) {
        return nextLine(data, pos, keyword.size() + 1 + maxLength, line) &&
               field(line, keyword, value);
    };
    if (!header("key", 64) || !standingsFromHex(value, STANDINGS_KEY_BYTES, s.key))
        return "truncated or damaged (key)";
    if (!header("board", STANDINGS_BOARD_LENGTH) || hasControl(value))
        return "truncated or damaged (board)";
    s.board = std::string(value);
    FtnAddress address;
    if (!header("address", 40) || !standingsParseAddress(value, address))
        return "truncated or damaged (address)";
    s.address = std::string(value);
    if (!header("sequence", 19) || !isDecimal(value) || !decimalValue(value, s.sequence) ||
        s.sequence == 0)
        return "truncated or damaged (sequence)";
    if (!header("time", 19) || !isDecimal(value) || !decimalValue(value, s.time))
        return "truncated or damaged (time)";
    int count = 0;
    if (!header("players", 4) || !isDecimal(value) || !decimalValue(value, count) ||
        count > STANDINGS_MAX_PLAYERS)
        return "truncated or damaged (players)";
    s.players.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The 12 is room for the longest 32-bit score, "-2147483648" with 11 characters, and the
        // space.
        if (!nextLine(data, pos, 12 + STANDINGS_NAME_LENGTH, line))
            return "truncated or damaged (player)";
        std::size_t space = line.find(' ');
        StandingsPlayer p;
        std::string_view score = line.substr(0, space);
        bool negative = !score.empty() && score[0] == '-';
        if (space == std::string_view::npos || !isDecimal(score.substr(negative ? 1 : 0)) ||
            !decimalValue(score, p.score))
            return "truncated or damaged (score)";
        std::string_view name = line.substr(space + 1);
        if (name.empty() || name.size() > STANDINGS_NAME_LENGTH || hasControl(name))
            return "truncated or damaged (name)";
        p.name = std::string(name);
        s.players.push_back(std::move(p));
    }
    // pos stands at the start of the signature line, so this must come before header moves it on.
    signedPart = data.substr(0, pos);
    if (!header("signature", 128) || !standingsFromHex(value, crypto_sign_BYTES, signature))
        return "truncated or damaged (signature)";
    if (pos != data.size()) return "damaged (bytes after the signature)";
    // Assigned last, so a refused file leaves out untouched, though signedPart and signature may
    // already have changed.
    out = std::move(s);
    return "";
}

bool standingsVerify(std::string_view signedPart, const std::string& signature,
                     const std::string& key) {
    // libsodium reads a fixed 64 and 32 bytes through bare pointers, so both lengths are checked
    // first.
    if (signature.size() != crypto_sign_BYTES || key.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(signedPart.data()),
                                       signedPart.size(),
                                       reinterpret_cast<const unsigned char*>(key.data())) == 0;
}
