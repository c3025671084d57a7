// game/import.cpp -- CSV and open-trivia JSON to question entries: a reader for
// each form, HTML entities, and the one conversion from UTF-8 to what the door
// shows (code page 437) and what a caller can type (ASCII).
#include "game/import.h"

#include "game/question.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "platform/codepage/cp437.h"
#include "platform/codepage/transliterate.h"
#include "setup/counted_string.h"
#include "setup/text.h"

namespace {

// Turns CSV or JSON text into question entries for the door. importCsv handles each record as
// csvRecords reads it, while importJson first builds a JsonValue tree with JsonReader and then
// walks its "results" array. Both end in takeEntry, which converts question and answer from UTF-8,
// checks the converted texts and appends the entry to the ImportResult. A bad entry costs only
// itself and becomes a note through skip, whereas a text that cannot be read to its end gives a
// result holding just an error. Conversion comes before the checks because these measure the
// converted text.
constexpr char STACK_SEPARATOR = ';';  // the door's line input ends a command here
// Bounds the recursion of JsonReader::value, so a long run of "[" ends in an error message and not
// in an exhausted stack.
constexpr std::size_t JSON_MAX_DEPTH = 64;

// --- UTF-8 --------------------------------------------------------------------

// The code points of a UTF-8 text; false on a byte sequence that is not UTF-8
// (overlong forms and surrogates included).
bool decodeUtf8(std::string_view text, std::u32string& out) {
    // After a false return out may still hold the code points read so far; the callers here use it
    // only after true.
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<uint8_t>(text[i]);
        if (b < 0x80) {
            out += b;
            ++i;
            continue;
        }
        // The lead byte tells how many bytes follow. Zero stands for a byte that cannot lead, such
        // as a stray continuation byte.
        std::size_t extra = (b & 0xE0) == 0xC0   ? 1
                            : (b & 0xF0) == 0xE0 ? 2
                            : (b & 0xF8) == 0xF0 ? 3
                                                 : 0;
        // The last byte of the sequence sits at i + extra, so this also refuses a sequence cut off
        // by the end of the text before the loop below could read past it.
        if (extra == 0 || i + extra >= text.size()) return false;
        // The mask shrinks to 0x1F, 0x0F or 0x07 for one, two or three following bytes. Example:
        // C3 A9 gives 3, then 3 x 64 + 0x29 = 0xE9.
        char32_t code = b & (0x3Fu >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            auto c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            code = (code << 6) | (c & 0x3Fu);
        }
        // The smallest code that needs each length. C0 80 would decode to 0, which is below 0x80,
        // and is refused as overlong.
        static constexpr char32_t LOWEST[] = {0, 0x80, 0x800, 0x10000};
        if (code < LOWEST[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        out += code;
        i += extra + 1;
    }
    return true;
}

std::string codeName(char32_t code) {
    // A decoded code point needs at most six hex digits, so the longest text is "U+10FFFF" and
    // fits with room to spare.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code));
    std::string name = buffer;
    name += " \"";
    cp437AppendCodePoint(name, code);
    return name + "\"";
}

// Controls and the odd spaces as one blank, invisible marks dropped, runs of
// blanks made one, blanks at both ends removed.
std::u32string tidied(const std::u32string& text) {
    std::u32string out;
    for (char32_t c : text) {
        // Tested before the blanks, so that an invisible mark between two blanks does not keep
        // them from becoming one.
        if (transliterateIsInvisible(c)) continue;
        bool blank =
            c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == ' ' || transliterateIsSpace(c);
        if (blank) {
            // A blank is added only after a character that is not one, which drops leading blanks
            // and joins runs. At most one blank is then left to remove at the end.
            if (!out.empty() && out.back() != ' ') out += ' ';
            continue;
        }
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// --- HTML entities --------------------------------------------------------------

struct Entity {
    const char* name;
    char32_t code;
};

// The HTML 4 entities and &apos;, sorted by name as bytes.
constexpr Entity ENTITIES[] = {
    {"AElig", 0x00C6},   {"Aacute", 0x00C1},  {"Acirc", 0x00C2},    {"Agrave", 0x00C0},
    {"Alpha", 0x0391},   {"Aring", 0x00C5},   {"Atilde", 0x00C3},   {"Auml", 0x00C4},
    {"Beta", 0x0392},    {"Ccedil", 0x00C7},  {"Chi", 0x03A7},      {"Dagger", 0x2021},
    {"Delta", 0x0394},   {"ETH", 0x00D0},     {"Eacute", 0x00C9},   {"Ecirc", 0x00CA},
    {"Egrave", 0x00C8},  {"Epsilon", 0x0395}, {"Eta", 0x0397},      {"Euml", 0x00CB},
    {"Gamma", 0x0393},   {"Iacute", 0x00CD},  {"Icirc", 0x00CE},    {"Igrave", 0x00CC},
    {"Iota", 0x0399},    {"Iuml", 0x00CF},    {"Kappa", 0x039A},    {"Lambda", 0x039B},
    {"Mu", 0x039C},      {"Ntilde", 0x00D1},  {"Nu", 0x039D},       {"OElig", 0x0152},
    {"Oacute", 0x00D3},  {"Ocirc", 0x00D4},   {"Ograve", 0x00D2},   {"Omega", 0x03A9},
    {"Omicron", 0x039F}, {"Oslash", 0x00D8},  {"Otilde", 0x00D5},   {"Ouml", 0x00D6},
    {"Phi", 0x03A6},     {"Pi", 0x03A0},      {"Prime", 0x2033},    {"Psi", 0x03A8},
    {"Rho", 0x03A1},     {"Scaron", 0x0160},  {"Sigma", 0x03A3},    {"THORN", 0x00DE},
    {"Tau", 0x03A4},     {"Theta", 0x0398},   {"Uacute", 0x00DA},   {"Ucirc", 0x00DB},
    {"Ugrave", 0x00D9},  {"Upsilon", 0x03A5}, {"Uuml", 0x00DC},     {"Xi", 0x039E},
    {"Yacute", 0x00DD},  {"Yuml", 0x0178},    {"Zeta", 0x0396},     {"aacute", 0x00E1},
    {"acirc", 0x00E2},   {"acute", 0x00B4},   {"aelig", 0x00E6},    {"agrave", 0x00E0},
    {"alefsym", 0x2135}, {"alpha", 0x03B1},   {"amp", 0x0026},      {"and", 0x2227},
    {"ang", 0x2220},     {"apos", 0x0027},    {"aring", 0x00E5},    {"asymp", 0x2248},
    {"atilde", 0x00E3},  {"auml", 0x00E4},    {"bdquo", 0x201E},    {"beta", 0x03B2},
    {"brvbar", 0x00A6},  {"bull", 0x2022},    {"cap", 0x2229},      {"ccedil", 0x00E7},
    {"cedil", 0x00B8},   {"cent", 0x00A2},    {"chi", 0x03C7},      {"circ", 0x02C6},
    {"clubs", 0x2663},   {"cong", 0x2245},    {"copy", 0x00A9},     {"crarr", 0x21B5},
    {"cup", 0x222A},     {"curren", 0x00A4},  {"dArr", 0x21D3},     {"dagger", 0x2020},
    {"darr", 0x2193},    {"deg", 0x00B0},     {"delta", 0x03B4},    {"diams", 0x2666},
    {"divide", 0x00F7},  {"eacute", 0x00E9},  {"ecirc", 0x00EA},    {"egrave", 0x00E8},
    {"empty", 0x2205},   {"emsp", 0x2003},    {"ensp", 0x2002},     {"epsilon", 0x03B5},
    {"equiv", 0x2261},   {"eta", 0x03B7},     {"eth", 0x00F0},      {"euml", 0x00EB},
    {"euro", 0x20AC},    {"exist", 0x2203},   {"fnof", 0x0192},     {"forall", 0x2200},
    {"frac12", 0x00BD},  {"frac14", 0x00BC},  {"frac34", 0x00BE},   {"frasl", 0x2044},
    {"gamma", 0x03B3},   {"ge", 0x2265},      {"gt", 0x003E},       {"hArr", 0x21D4},
    {"harr", 0x2194},    {"hearts", 0x2665},  {"hellip", 0x2026},   {"iacute", 0x00ED},
    {"icirc", 0x00EE},   {"iexcl", 0x00A1},   {"igrave", 0x00EC},   {"image", 0x2111},
    {"infin", 0x221E},   {"int", 0x222B},     {"iota", 0x03B9},     {"iquest", 0x00BF},
    {"isin", 0x2208},    {"iuml", 0x00EF},    {"kappa", 0x03BA},    {"lArr", 0x21D0},
    {"lambda", 0x03BB},  {"lang", 0x2329},    {"laquo", 0x00AB},    {"larr", 0x2190},
    {"lceil", 0x2308},   {"ldquo", 0x201C},   {"le", 0x2264},       {"lfloor", 0x230A},
    {"lowast", 0x2217},  {"loz", 0x25CA},     {"lrm", 0x200E},      {"lsaquo", 0x2039},
    {"lsquo", 0x2018},   {"lt", 0x003C},      {"macr", 0x00AF},     {"mdash", 0x2014},
    {"micro", 0x00B5},   {"middot", 0x00B7},  {"minus", 0x2212},    {"mu", 0x03BC},
    {"nabla", 0x2207},   {"nbsp", 0x00A0},    {"ndash", 0x2013},    {"ne", 0x2260},
    {"ni", 0x220B},      {"not", 0x00AC},     {"notin", 0x2209},    {"nsub", 0x2284},
    {"ntilde", 0x00F1},  {"nu", 0x03BD},      {"oacute", 0x00F3},   {"ocirc", 0x00F4},
    {"oelig", 0x0153},   {"ograve", 0x00F2},  {"oline", 0x203E},    {"omega", 0x03C9},
    {"omicron", 0x03BF}, {"oplus", 0x2295},   {"or", 0x2228},       {"ordf", 0x00AA},
    {"ordm", 0x00BA},    {"oslash", 0x00F8},  {"otilde", 0x00F5},   {"otimes", 0x2297},
    {"ouml", 0x00F6},    {"para", 0x00B6},    {"part", 0x2202},     {"permil", 0x2030},
    {"perp", 0x22A5},    {"phi", 0x03C6},     {"pi", 0x03C0},       {"piv", 0x03D6},
    {"plusmn", 0x00B1},  {"pound", 0x00A3},   {"prime", 0x2032},    {"prod", 0x220F},
    {"prop", 0x221D},    {"psi", 0x03C8},     {"quot", 0x0022},     {"rArr", 0x21D2},
    {"radic", 0x221A},   {"rang", 0x232A},    {"raquo", 0x00BB},    {"rarr", 0x2192},
    {"rceil", 0x2309},   {"rdquo", 0x201D},   {"real", 0x211C},     {"reg", 0x00AE},
    {"rfloor", 0x230B},  {"rho", 0x03C1},     {"rlm", 0x200F},      {"rsaquo", 0x203A},
    {"rsquo", 0x2019},   {"sbquo", 0x201A},   {"scaron", 0x0161},   {"sdot", 0x22C5},
    {"sect", 0x00A7},    {"shy", 0x00AD},     {"sigma", 0x03C3},    {"sigmaf", 0x03C2},
    {"sim", 0x223C},     {"spades", 0x2660},  {"sub", 0x2282},      {"sube", 0x2286},
    {"sum", 0x2211},     {"sup", 0x2283},     {"sup1", 0x00B9},     {"sup2", 0x00B2},
    {"sup3", 0x00B3},    {"supe", 0x2287},    {"szlig", 0x00DF},    {"tau", 0x03C4},
    {"there4", 0x2234},  {"theta", 0x03B8},   {"thetasym", 0x03D1}, {"thinsp", 0x2009},
    {"thorn", 0x00FE},   {"tilde", 0x02DC},   {"times", 0x00D7},    {"trade", 0x2122},
    {"uArr", 0x21D1},    {"uacute", 0x00FA},  {"uarr", 0x2191},     {"ucirc", 0x00FB},
    {"ugrave", 0x00F9},  {"uml", 0x00A8},     {"upsih", 0x03D2},    {"upsilon", 0x03C5},
    {"uuml", 0x00FC},    {"weierp", 0x2118},  {"xi", 0x03BE},       {"yacute", 0x00FD},
    {"yen", 0x00A5},     {"yuml", 0x00FF},    {"zeta", 0x03B6},     {"zwj", 0x200D},
    {"zwnj", 0x200C},
};

// The binary search relies on the byte order of ENTITIES, capitals before small letters; an entry
// added out of order may not be found. Case matters, as "Eacute" and "eacute" are two letters. No
// entry has the code 0, so 0 can mean unknown.
char32_t entityCode(std::string_view name) {
    const Entity* end = std::end(ENTITIES);
    const Entity* at =
        std::lower_bound(std::begin(ENTITIES), end, name,
                         [](const Entity& e, std::string_view n) { return e.name < n; });
    return at != end && at->name == name ? at->code : 0;
}

// The code of "#39", "#x27" or a name; 0 when it is none.
char32_t entityValue(std::string_view body) {
    // A lone "#" is too short for a number and goes to the name lookup, which gives 0.
    if (body.size() < 2 || body[0] != '#') return entityCode(body);
    bool hex = body[1] == 'x' || body[1] == 'X';
    std::string_view digits = body.substr(hex ? 2 : 1);
    // Seven digits are enough for the highest code point, 1114111 in decimal, and even seven hex
    // digits fit in 32 bits, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 7) return 0;
    char32_t code = 0;
    for (char c : digits) {
        int d = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
        if (d < 0) return 0;
        // Example: "#x27" gives 2, then 2 x 16 + 7 = 39, the apostrophe; "#39" reaches the same
        // code in decimal.
        code = code * (hex ? 16u : 10u) + static_cast<char32_t>(d);
    }
    // Refuses the codes decodeUtf8 would reject later, and 0, which the callers read as "no
    // entity".
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return code;
}

// --- checks and conversion ----------------------------------------------------

std::string tooWide(const char* what, std::size_t length) {
    return std::string(what) + " of " + std::to_string(length) +
           " characters does not fit on one " + "80-column line (at most " +
           std::to_string(IMPORT_LINE_WIDTH) + "; --wide allows it)";
}

// For faults that spoil the whole text: the result is a fresh one, so entries gathered before the
// fault are not passed on.
ImportResult failed(std::string error) {
    ImportResult r;
    r.error = std::move(error);
    return r;
}

// One entry found at where, converted and checked, into the result.
// A note on an entry left out; past IMPORT_MAX_NOTES only counted.
void skip(ImportResult& result, std::string note) {
    // Keeps the first notes and bounds their memory, however many entries of a large text are bad.
    if (result.skipped.size() < IMPORT_MAX_NOTES) result.skipped.push_back(std::move(note));
    else ++result.skippedUnnoted;
}

void takeEntry(ImportResult& result, const std::string& where, std::string_view question,
               std::string_view answer, bool wide) {
    // Ties the import limit to the last question the game can reach; changing one constant without
    // the other stops the build.
    static_assert(IMPORT_MAX_QUESTIONS == QUESTION_LAST_REACHABLE);
    // Comes before conversion and checks, so beyondLast also counts entries that would have been
    // left out for a fault.
    if (result.entries.size() >= IMPORT_MAX_QUESTIONS) {
        ++result.beyondLast;
        return;
    }
    ImportEntry entry;
    bool spelledQuestion = false, spelledAnswer = false;
    // Each step runs only while fault is empty, so the first fault is the one reported and an
    // answer is not looked at once its question has failed.
    std::string fault = importQuestionText(question, entry.question, spelledQuestion);
    if (fault.empty()) fault = importQuestionFault(entry.question, wide);
    if (fault.empty()) {
        fault = importAnswerText(answer, entry.answer, spelledAnswer);
        if (fault.empty()) fault = importAnswerFault(entry.answer, wide);
        if (!fault.empty()) fault = "answer: " + fault;
    } else {
        fault = "question: " + fault;
    }
    if (!fault.empty()) {
        skip(result, where + ": " + fault);
        return;
    }
    // Counts entries, not characters: an entry with several characters spelled out in ASCII adds
    // one.
    if (spelledQuestion || spelledAnswer) ++result.spelled;
    result.entries.push_back(std::move(entry));
}

// --- CSV --------------------------------------------------------------------------

struct CsvRecord {
    std::size_t line = 0;             // where the record begins
    std::vector<std::string> fields;  // the first CSV_KEPT_FIELDS of them
    // Can exceed fields.size(): "a,b,c,d" gives a count of 4 with three fields kept. Compare this
    // number, not the vector's size, with 2.
    std::size_t fieldCount = 0;
    std::string fault;  // a quote out of place, a field too long
};

// A record needs two fields; a third tells that it has too many, and the rest
// are only counted, so a line of a million commas takes no memory.
constexpr std::size_t CSV_KEPT_FIELDS = 3;

void csvAppend(CsvRecord& record, std::string& field, char c) {
    // Bytes past the limit are dropped while reading goes on, so an oversized field spoils its own
    // record and the next one still starts in the right place.
    if (field.size() < IMPORT_MAX_FIELD_BYTES) {
        field += c;
    } else if (record.fault.empty()) {
        record.fault = "a field of more than " + std::to_string(IMPORT_MAX_FIELD_BYTES) +
                       " bytes (a question or an answer holds at most 255 characters)";
    }
}

// RFC 4180 records: fields split by commas, records by CR LF (or LF, or CR); a
// field in double quotes may hold commas, line ends and "" for a quote. False
// when a quoted field never ends.
template <typename Take>
bool csvRecords(std::string_view text, Take take, std::size_t& badLine) {
    // line counts physical lines, including those inside quoted fields, so a record's number
    // matches what an editor shows. An empty text yields no record, and neither does a line end at
    // the very end of the text.
    std::size_t line = 1, i = 0;
    while (i < text.size()) {
        CsvRecord record;
        record.line = line;
        std::string field;
        bool recordEnds = false;
        while (!recordEnds) {
            if (i < text.size() && text[i] == '"') {
                // Remembered because an unclosed quote is noticed only at the end of the text,
                // perhaps thousands of lines after the one worth reporting.
                std::size_t opened = line;
                ++i;
                for (;;) {
                    if (i >= text.size()) {
                        badLine = opened;
                        return false;
                    }
                    char c = text[i++];
                    if (c == '"') {
                        // Two quotes in a row stand for one and the field goes on: "say ""hi"""
                        // reads as say "hi". A quote followed by anything else closes the field.
                        if (i < text.size() && text[i] == '"') {
                            csvAppend(record, field, '"');
                            ++i;
                            continue;
                        }
                        break;
                    }
                    // CR LF counts as one line: the CR is passed over when an LF follows, and the
                    // LF is counted. A lone CR counts itself.
                    if (c == '\n' || (c == '\r' && (i >= text.size() || text[i] != '\n'))) ++line;
                    csvAppend(record, field, c);
                }
                // Only marks the record. The loop below still reads the stray text up to the next
                // comma or line end, which keeps the reader in step.
                if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n' &&
                    record.fault.empty())
                    record.fault = "text after a closing quote";
            }
            while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                if (text[i] == '"' && record.fault.empty())
                    record.fault = "a quote inside an unquoted field";
                csvAppend(record, field, text[i++]);
            }
            // The count goes up for each field, but only the first three are stored. The clear
            // makes field usable again whether or not it was moved from.
            if (++record.fieldCount <= CSV_KEPT_FIELDS) record.fields.push_back(std::move(field));
            field.clear();
            // After a comma another field must follow, even an empty one, so "a," at the end of
            // the text has two fields.
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            // Two separate tests, so CR LF is taken as one record end as well as a lone CR or LF.
            if (i < text.size() && text[i] == '\r') ++i;
            if (i < text.size() && text[i] == '\n') ++i;
            ++line;
            recordEnds = true;
        }
        take(record);
    }
    return true;
}

// Used to recognise the header: " Question " becomes "question". Only blanks are trimmed and only
// A to Z are lowered; a text of blanks gives an empty one.
std::string lowerTrimmed(std::string_view text) {
    std::string out;
    for (char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    std::size_t a = out.find_first_not_of(' ');
    std::size_t b = out.find_last_not_of(' ');
    return a == std::string::npos ? "" : out.substr(a, b - a + 1);
}

// --- JSON ------------------------------------------------------------------------

struct JsonValue {
    enum Kind : uint8_t { null, boolean, number, string, array, object } kind = null;
    std::string
        text;  // a string's UTF-8, a number's digits (a string cut at IMPORT_MAX_FIELD_BYTES)
    // importJson leaves out an entry with a cut text, so a shortened question never gets into the
    // result.
    bool cut = false;                // the string was longer
    // For an object, items[i] belongs to names[i]; value() appends to both together, and member()
    // depends on the equal order.
    std::vector<JsonValue> items;    // an array's items; an object's member values
    std::vector<std::string> names;  // an object's member names, one per item

    // With a repeated name the first one wins. The pointer leads into items and holds only while
    // this value is neither changed nor destroyed.
    const JsonValue* member(std::string_view name) const {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return &items[i];
        return nullptr;
    }
};

// A strict reader of one JSON text (RFC 8259); the first fault stops it.
struct JsonReader {
    // Only a view: the caller's text must outlive the reader.
    std::string_view text;
    std::size_t at = 0;
    std::string fault;

    // Counts line ends from the start each time, which is acceptable because it runs only when a
    // fault is recorded.
    std::size_t lineAt(std::size_t offset) const {
        return 1 + static_cast<std::size_t>(std::count(
                       text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    }
    // Returns false so that a caller can record and leave in one statement. The first fault is
    // kept, and its line comes from the current position, so call it before moving on.
    bool fail(const std::string& what) {
        if (fault.empty()) fault = "line " + std::to_string(lineAt(at)) + ": " + what;
        return false;
    }
    void skipBlanks() {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }
    // What follows the word is left to the caller: "truex" passes here and fails when a comma, a
    // bracket or the end is expected.
    bool literal(std::string_view word) {
        if (text.substr(at, word.size()) != word) return fail("not a JSON value");
        at += word.size();
        return true;
    }
    // Four digits give at most 0xFFFF; higher code points arrive as two escapes, which string()
    // joins.
    bool hex4(char32_t& code) {
        if (at + 4 > text.size()) return fail("a \\u escape without four hex digits");
        code = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[at++];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return fail("a \\u escape without four hex digits");
            code = code * 16 + static_cast<char32_t>(d);
        }
        return true;
    }
    // Expects at to be on the opening quote and leaves it just past the closing one. It appends to
    // out, so out must start empty.
    bool string(std::string& out, bool* cut = nullptr) {
        ++at;  // the opening quote
        for (;;) {
            // Trims at every turn, so a huge string takes little memory while it is still read to
            // its closing quote. Member names pass no cut flag and are shortened without a sign.
            if (out.size() > IMPORT_MAX_FIELD_BYTES) {
                out.resize(IMPORT_MAX_FIELD_BYTES);
                if (cut) *cut = true;
            }
            if (at >= text.size()) return fail("a string that never ends");
            char c = text[at++];
            if (c == '"') return true;
            // The cast keeps UTF-8 bytes of 0x80 and up from looking negative where char is
            // signed, which would refuse them as controls.
            if (static_cast<uint8_t>(c) < 0x20) return fail("a control character inside a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= text.size()) return fail("a string that never ends");
            char e = text[at++];
            // The two texts match by position: "n" is at index 5 of FROM, and TO[5] is the line
            // feed. An addition has to go into both at the same place.
            static constexpr std::string_view FROM = "\"\\/bfnrt", TO = "\"\\/\b\f\n\r\t";
            std::size_t k = FROM.find(e);
            if (k != std::string_view::npos) {
                out += TO[k];
                continue;
            }
            if (e != 'u') return fail(std::string("an unknown escape \\") + e);
            char32_t code = 0;
            if (!hex4(code)) return false;
            // A code point above 0xFFFF comes as a high half and then a low half, and either one
            // alone is a fault. Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            if (code >= 0xD800 && code <= 0xDBFF) {
                char32_t low = 0;
                if (text.substr(at, 2) != "\\u") return fail("half of a surrogate pair");
                at += 2;
                if (!hex4(low)) return false;
                if (low < 0xDC00 || low > 0xDFFF) return fail("half of a surrogate pair");
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                return fail("half of a surrogate pair");
            }
            cp437AppendCodePoint(out, code);
        }
    }
    // The number stays text, as the import has no use for its value. An empty run also catches a
    // character that can start no value, such as "x".
    bool number(std::string& out) {
        std::size_t start = at;
        if (at < text.size() && text[at] == '-') ++at;
        while (at < text.size() &&
               std::string_view("0123456789.eE+-").find(text[at]) != std::string_view::npos)
            ++at;
        if (at == start) return fail("not a JSON value");
        out.assign(text.substr(start, at - start));
        return true;
    }
    // Counts over the whole text, nested values included, so use a new reader for each text.
    std::size_t values = 0;
    // Reads one value into v, which must be fresh because items and names are appended. The root
    // has depth 0, so 64 levels below it are allowed and the next is refused. After false, v may
    // be half filled and is to be dropped.
    bool value(JsonValue& v, std::size_t depth) {
        if (depth > JSON_MAX_DEPTH)
            return fail("nested deeper than " + std::to_string(JSON_MAX_DEPTH));
        if (++values > IMPORT_MAX_JSON_VALUES)
            return fail("more than " + std::to_string(IMPORT_MAX_JSON_VALUES) +
                        " values, far more than the questions a question file can hold");
        skipBlanks();
        if (at >= text.size()) return fail("the text ends where a value should be");
        char c = text[at];
        if (c == '{') {
            v.kind = JsonValue::object;
            ++at;
            skipBlanks();
            // The empty object is settled here, since the loop below insists on a name. That also
            // refuses a comma right before the closing brace.
            if (at < text.size() && text[at] == '}') return ++at, true;
            for (;;) {
                skipBlanks();
                if (at >= text.size() || text[at] != '"')
                    return fail("an object member without a quoted name");
                std::string name;
                if (!string(name)) return false;
                skipBlanks();
                if (at >= text.size() || text[at] != ':')
                    return fail("a member name without \":\"");
                ++at;
                JsonValue member;
                if (!value(member, depth + 1)) return false;
                v.names.push_back(std::move(name));
                v.items.push_back(std::move(member));
                skipBlanks();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == '}') return ++at, true;
                return fail("an object without \",\" or \"}\" after a member");
            }
        }
        if (c == '[') {
            v.kind = JsonValue::array;
            ++at;
            skipBlanks();
            // As with objects, the empty array ends here; after a comma the loop demands another
            // value, so "[1,]" fails.
            if (at < text.size() && text[at] == ']') return ++at, true;
            for (;;) {
                JsonValue item;
                if (!value(item, depth + 1)) return false;
                v.items.push_back(std::move(item));
                skipBlanks();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == ']') return ++at, true;
                return fail("an array without \",\" or \"]\" after an item");
            }
        }
        if (c == '"') {
            v.kind = JsonValue::string;
            return string(v.text, &v.cut);
        }
        // Kind and text are set before the word is checked. That does no harm, because a failed
        // literal ends the whole reading.
        if (c == 't') return v.kind = JsonValue::boolean, v.text = "true", literal("true");
        if (c == 'f') return v.kind = JsonValue::boolean, v.text = "false", literal("false");
        if (c == 'n') return v.kind = JsonValue::null, literal("null");
        // Everything else is tried as a number, whose own check reports characters that start no
        // value.
        v.kind = JsonValue::number;
        return number(v.text);
    }
};

// Some editors put this three-byte mark in front of UTF-8 text. Left in, it would become part of
// the first CSV field or fail as a JSON value.
std::string_view withoutBom(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

}  // namespace

// Expects text already in code page 437, where one byte is one character, so size() is the width
// on the screen. Returns an empty text when the question can be used.
std::string importQuestionFault(std::string_view question, bool wide) {
    if (question.empty()) return "empty question";
    // Bytes from 0x80 up are proper code page 437 characters here; the cast keeps them from
    // counting as controls where char is signed.
    for (char c : question)
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F)
            return "a control character in the question";
    // The storage limit holds with or without wide, which lifts only the limit of one screen line.
    if (question.size() > Str::capacity) return "question longer than 255 characters";
    if (!wide && question.size() > IMPORT_LINE_WIDTH) return tooWide("question", question.size());
    return "";
}

// Gives the position of the first character a caller could not enter, or npos when there is none.
// Small letters are not reported here, unlike in importAnswerFault.
std::size_t importUnguessable(std::string_view answer) {
    for (std::size_t i = 0; i < answer.size(); ++i)
        if (answer[i] < 0x20 || answer[i] > 0x7E || answer[i] == STACK_SEPARATOR) return i;
    return std::string_view::npos;
}

std::string importAnswerFault(std::string_view answer, bool wide) {
    if (answer.empty()) return "empty answer";
    for (char c : answer) {
        // Bytes above 0x7F fail either way: they are below 0x20 where char is signed and above
        // 0x7E where it is not.
        if (c < 0x20 || c > 0x7E) return "a character in the answer that a caller cannot type";
        if (c == STACK_SEPARATOR)
            return "\";\" in the answer, where the door's input ends a command";
        // Text from importAnswerText is already in capitals, so this matters for answers that
        // reach the check by another way.
        if (c >= 'a' && c <= 'z')
            return "answer with small letters: answers are stored in capitals";
    }
    if (answer.size() > Str::capacity) return "answer longer than 255 characters";
    if (!wide && answer.size() > IMPORT_LINE_WIDTH) return tooWide("answer", answer.size());
    return "";
}

// Returns a fault text, empty on success. spelled is only ever set to true, so the caller has to
// start it at false.
std::string importQuestionText(std::string_view utf8, std::string& cp437, bool& spelled) {
    std::u32string codes;
    cp437.clear();
    if (!decodeUtf8(utf8, codes)) return "not UTF-8";
    for (char32_t c : tidied(codes)) {
        // ASCII keeps its code and the rest is looked up; a negative result means that the code
        // page lacks the character.
        int byte = c < 0x80 ? static_cast<int>(c) : cp437FromUnicode(c);
        if (byte >= 0) {
            cp437 += static_cast<char>(byte);
            continue;
        }
        const char* ascii = transliterateToAscii(c);
        if (!ascii) return "character " + codeName(c) + " cannot be shown in code page 437";
        // The ASCII spelling may be longer than the one character it replaces, one reason why the
        // length is checked only after conversion.
        cp437 += ascii;
        spelled = true;
    }
    return "";
}

std::string importAnswerText(std::string_view utf8, std::string& ascii, bool& spelled) {
    std::u32string codes;
    ascii.clear();
    if (!decodeUtf8(utf8, codes)) return "not UTF-8";
    for (char32_t c : tidied(codes)) {
        // Stricter than for questions: a character such as é has a place in code page 437 but must
        // still be spelled in ASCII, because the caller has to type it.
        if (c < 0x80) {
            ascii += static_cast<char>(c);
            continue;
        }
        const char* plain = transliterateToAscii(c);
        if (!plain) return "character " + codeName(c) + " cannot be typed by a caller";
        ascii += plain;
        spelled = true;
    }
    // Done last, so that letters brought in by the ASCII spellings are raised as well.
    ascii = upperCase(ascii).str();
    return "";
}

// One pass, without looking at its own output: "&amp;quot;" becomes "&quot;" and stays so.
std::string importDecodeEntities(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = text[i] == '&' ? text.find(';', i + 1) : std::string_view::npos;
        // The distance from "&" to ";" may be 10 at most, which leaves nine characters between
        // them: room for "#x" and seven digits, and for the longest name in the table, "thetasym".
        char32_t code = end != std::string_view::npos && end - i <= 10
                            ? entityValue(text.substr(i + 1, end - i - 1))
                            : 0;
        // An "&" that starts no known entity is copied as it stands and reading goes on with the
        // next character, so "R&D; x" is unchanged.
        if (code == 0) {
            out += text[i++];
            continue;
        }
        cp437AppendCodePoint(out, code);
        i = end + 1;
    }
    return out;
}

ImportResult importCsv(std::string_view text, bool wide) {
    text = withoutBom(text);
    std::size_t badLine = 0, n = 0;
    ImportResult result;
    // Each record is taken as it is read: memory holds one record, not the file's.
    auto take = [&](const CsvRecord& r) {
        // Only the very first record can be a header. n counts blank records too, so it must go up
        // before any of the returns below.
        bool first = n++ == 0;
        std::string where = std::to_string(r.line);
        // A blank line is one empty field; it is passed over without a note.
        if (r.fieldCount == 1 && r.fields[0].empty()) return;
        if (first && r.fieldCount == 2 && lowerTrimmed(r.fields[0]) == "question" &&
            lowerTrimmed(r.fields[1]) == "answer")
            return;
        // Comes before the field count, because a misplaced quote can upset the count and would
        // then be reported as the wrong fault.
        if (!r.fault.empty()) {
            skip(result, where + ": " + r.fault);
            return;
        }
        if (r.fieldCount != 2) {
            skip(result, where + ": " + std::to_string(r.fieldCount) +
                             " fields, where question,answer are 2");
            return;
        }
        takeEntry(result, where, r.fields[0], r.fields[1], wide);
    };
    // Entries taken before the open quote are given up: from that quote on, the rest of the text
    // has been read as one field.
    if (!csvRecords(text, take, badLine))
        return failed("line " + std::to_string(badLine) + ": a quoted field that never ends");
    return result;
}

ImportResult importJson(std::string_view text, bool wide) {
    JsonReader reader;
    reader.text = withoutBom(text);
    JsonValue root;
    if (!reader.value(root, 0)) return failed(reader.fault);
    reader.skipBlanks();
    // A second value or stray text after the root is a fault of the whole text, so nothing is
    // imported from it.
    if (reader.at != reader.text.size()) {
        reader.fail("more text after the JSON value");
        return failed(reader.fault);
    }
    // The pointer leads into root, which therefore has to stay alive and unchanged until the loop
    // is done.
    const JsonValue* results = root.kind == JsonValue::object ? root.member("results") : nullptr;
    if (!results || results->kind != JsonValue::array)
        return failed(
            "no \"results\" array (the layout is {\"results\": [{\"question\": ..., "
            "\"correct_answer\": ...}]})");
    ImportResult result;
    for (std::size_t i = 0; i < results->items.size(); ++i) {
        const JsonValue& item = results->items[i];
        // The position counts from 0 and includes entries left out, so it points to the item in
        // the source text.
        std::string where = "results[" + std::to_string(i) + "]";
        const JsonValue* q = item.kind == JsonValue::object ? item.member("question") : nullptr;
        const JsonValue* a =
            item.kind == JsonValue::object ? item.member("correct_answer") : nullptr;
        // A missing member, one of another kind and an item that is no object share this note; the
        // items after it are still read.
        if (!q || q->kind != JsonValue::string || !a || a->kind != JsonValue::string) {
            skip(result, where + ": no \"question\" and \"correct_answer\" texts");
            continue;
        }
        // Must come before the conversion: the cut may fall inside a UTF-8 character, and the
        // entry would then be reported as not UTF-8.
        if (q->cut || a->cut) {
            skip(result, where + ": a text of more than " + std::to_string(IMPORT_MAX_FIELD_BYTES) +
                             " bytes (a question or an answer holds at most 255 characters)");
            continue;
        }
        // Entities are decoded for JSON only; a CSV field is taken as written. It happens before
        // the checks, so "&quot;" counts as one character of the line width.
        takeEntry(result, where, importDecodeEntities(q->text), importDecodeEntities(a->text),
                  wide);
    }
    return result;
}
