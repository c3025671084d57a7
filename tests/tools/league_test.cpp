// The league tool's parts: the signed standings file (every truncation and
// every changed byte of a good file is refused; bounds), FTN addresses, and
// league.cfg.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "league/league_config.h"
#include "league/standings_file.h"

namespace {

// The tests drive the league's parsers and writers on strings in memory, with no files on disk.
// Fresh Ed25519 keys from makeKeys sign a small fixed Standings, and the encoded text is then
// parsed and verified whole, cut short or altered. Further tests feed hand-written text to the
// standings, address, file name and config parsers, mostly as tables whose failing row is named in
// the message.
struct Keys {
    std::string pk, sk;
};

// sodium_init gives 0 the first time and 1 when it has already run, so the check accepts both and
// the helper can be called several times in one process.
Keys makeKeys() {
    EXPECT_GE(sodium_init(), 0);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    return {std::string(reinterpret_cast<char*>(pk), sizeof pk),
            std::string(reinterpret_cast<char*>(sk), sizeof sk)};
}

Standings sample(const Keys& k) {
    Standings s;
    s.key = k.pk;
    s.board = "Alpha Board";
    s.address = "1:103/7.2@fidonet";
    s.sequence = 1798869651;
    s.time = 1798869650;
    s.players = {{300, "JANE TESTER"}, {-5, "\x82LAN \xe1"}};  // negative, code page 437
    return s;
}

// Parsed and signed by the key in it: what receive would keep.
bool accepted(std::string_view data) {
    // The key comes out of the data itself, so a changed key digit is tried against the changed
    // key. signedPart is a view into data, which must outlive the verify.
    Standings s;
    std::string_view signedPart;
    std::string signature;
    return standingsParse(data, s, signedPart, signature).empty() &&
           standingsVerify(signedPart, signature, s.key);
}

TEST(StandingsFile, RoundTrip) {
    Keys k = makeKeys();
    std::string file = standingsEncode(sample(k), k.sk);
    Standings s;
    std::string_view signedPart;
    std::string signature;
    // An assert, since everything below reads fields that a failed parse may not have filled.
    ASSERT_EQ(standingsParse(file, s, signedPart, signature), "");
    EXPECT_TRUE(standingsVerify(signedPart, signature, k.pk));
    EXPECT_EQ(s.key, k.pk);
    EXPECT_EQ(s.board, "Alpha Board");
    EXPECT_EQ(s.address, "1:103/7.2@fidonet");
    EXPECT_EQ(s.sequence, 1798869651u);
    EXPECT_EQ(s.time, 1798869650);
    ASSERT_EQ(s.players.size(), 2u);
    EXPECT_EQ(s.players[1].score, -5);
    EXPECT_EQ(s.players[1].name, "\x82LAN \xe1");
    EXPECT_EQ(file.substr(0, STANDINGS_MAGIC.size()), STANDINGS_MAGIC);
    // A second key pair shows that the signature is tied to its maker: the same bytes and the same
    // signature fail under another public key.
    Keys other = makeKeys();
    EXPECT_FALSE(standingsVerify(signedPart, signature, other.pk));
}

TEST(StandingsFile, EveryTruncationAndEveryChangedByteIsRefused) {
    Keys k = makeKeys();
    const std::string file = standingsEncode(sample(k), k.sk);
    // The loop stops one short of file.size(), because the full length is the one prefix that has
    // to be accepted.
    for (std::size_t n = 0; n < file.size(); ++n)
        EXPECT_FALSE(accepted(std::string_view(file).substr(0, n))) << "cut to " << n << " bytes";
    for (std::size_t i = 0; i < file.size(); ++i) {
        // The three masks change a digit ('0' to '1'), the case of a letter ('a' to 'A') and the
        // high bit. The case flip matters in the signature's hex: 'A' and 'a' stand for the same
        // value, so the parser has to insist on one spelling for this to be refused.
        for (int bit : {0x01, 0x20, 0x80}) {
            std::string changed = file;
            changed[i] = static_cast<char>(changed[i] ^ bit);
            EXPECT_FALSE(accepted(changed)) << "byte " << i << " ^ " << bit;
        }
    }
    EXPECT_FALSE(accepted(file + "x")) << "bytes after the signature";
}

TEST(StandingsFile, WriterFiltersAndBoundsWhatItSigns) {
    Keys k = makeKeys();
    Standings s = sample(k);
    s.board = std::string(60, 'B');
    // Three names for three rules: each control byte turns into one dot, a name of 300 characters
    // is cut to the limit, and an empty name becomes a single dot.
    s.players = {{1, "EVIL\x1b[2J\x07NAME"}, {2, std::string(300, 'N')}, {3, ""}};
    // Adds 1497 filler players after the first three, so the list is longer than a file may hold
    // while the names checked below stay at indexes 0 to 2.
    s.players.resize(1500, {0, "FILL"});
    std::string file = standingsEncode(s, k.sk);
    Standings got;
    std::string_view signedPart;
    std::string signature;
    ASSERT_EQ(standingsParse(file, got, signedPart, signature), "");
    EXPECT_TRUE(standingsVerify(signedPart, signature, k.pk));
    EXPECT_EQ(got.board.size(), STANDINGS_BOARD_LENGTH);
    EXPECT_EQ(got.players.size(), std::size_t(STANDINGS_MAX_PLAYERS));
    EXPECT_EQ(got.players[0].name, "EVIL.[2J.NAME");
    EXPECT_EQ(got.players[1].name.size(), STANDINGS_NAME_LENGTH);
    EXPECT_EQ(got.players[2].name, ".");
    EXPECT_LE(file.size(), STANDINGS_MAX_BYTES) << "the largest file fits the bound";
}

TEST(StandingsFile, ParserRefusesWhatTheWriterNeverMakes) {
    const std::string key = "key " + std::string(64, 'a') + "\n";
    const std::string head = std::string(STANDINGS_MAGIC) + key + "board B\naddress 1:1/1\n";
    // 128 zeros have the shape of a signature but sign nothing. That is enough here, because only
    // standingsParse is called and the signature is never verified.
    const std::string tail = "signature " + std::string(128, '0') + "\n";
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"another first line", "TRIVIA LEAGUE STANDINGS 2\n" + key},
        {"sequence 0", head + "sequence 0\ntime 1\nplayers 0\n" + tail},
        {"leading zero", head + "sequence 01\ntime 1\nplayers 0\n" + tail},
        {"sign on a sequence", head + "sequence +1\ntime 1\nplayers 0\n" + tail},
        {"too many players", head + "sequence 1\ntime 1\nplayers 1001\n" + tail},
        {"fewer players than said", head + "sequence 1\ntime 1\nplayers 2\n5 A\n" + tail},
        {"control character", head +
                                  "sequence 1\ntime 1\nplayers 1\n5 A\x1b"
                                  "B\n" +
                                  tail},
        {"score past 32 bits", head + "sequence 1\ntime 1\nplayers 1\n2147483648 A\n" + tail},
        {"name too long",
         head + "sequence 1\ntime 1\nplayers 1\n5 " + std::string(256, 'n') + "\n" + tail},
        {"CR line ends", head + "sequence 1\r\ntime 1\nplayers 0\n" + tail},
        {"too big", head + std::string(STANDINGS_MAX_BYTES, 'x')},
    };
    // Any non-empty answer counts as a refusal. The wording is not compared, so messages can
    // change without touching this table.
    for (const Case& c : cases) {
        Standings s;
        std::string_view signedPart;
        std::string signature;
        EXPECT_NE(standingsParse(c.file, s, signedPart, signature), "") << c.what;
    }
}

TEST(StandingsFile, FileNames) {
    // The first name has the form the tool gives its outbound copies: 16 hex digits of the key,
    // the sequence, then net 1 and node 2 as 0001 and 0002. Capitals must pass as well.
    for (const char* good :
         {"lg-0123456789abcdef-1798869651-00010002.lge", "LG-X.LGE", "lg-a_b.lge"})
        EXPECT_TRUE(standingsIsFileName(good)) << good;
    // The .bad ending has to be refused, because receive moves rejected files to such names in the
    // same directory and must not pick them up again.
    for (const char* bad : {"lg-.lge", "lg-a.lge.bad", "xlg-a.lge", "lg-a/b.lge", "lg-a b.lge",
                            "00010002.flo", "lg-../x.lge"})
        EXPECT_FALSE(standingsIsFileName(bad)) << bad;
    // 3 + 60 + 4 = 67 characters, all of them allowed ones, so only the length can be the reason
    // for refusal. The long good name above has 43.
    EXPECT_FALSE(standingsIsFileName("lg-" + std::string(60, 'a') + ".lge"));
}

TEST(FtnAddress, Forms) {
    // The accepted rows mark the edges: 32767 is the highest number, net and node may be 0 though
    // the zone may not, and a missing point reads as 0.
    struct Case {
        const char* text;
        bool ok;
        int zone, net, node, point;
    } cases[] = {
        {"1:103/7", true, 1, 103, 7, 0},
        {"2:5020/999.1@fidonet", true, 2, 5020, 999, 1},
        {"32767:0/0.32767", true, 32767, 0, 0, 32767},
        {"0:1/1", false, 0, 0, 0, 0},
        {"1:1/32768", false, 0, 0, 0, 0},
        {"1:1", false, 0, 0, 0, 0},
        {"1/1:1", false, 0, 0, 0, 0},
        {"1:1/1.", false, 0, 0, 0, 0},
        {"1:1/1@", false, 0, 0, 0, 0},
        {"1:1/1@toolongdomain", false, 0, 0, 0, 0},
        {"1:-1/1", false, 0, 0, 0, 0},
        {" 1:1/1", false, 0, 0, 0, 0},
        {"1:1/1@a/b", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FtnAddress a;
        ASSERT_EQ(standingsParseAddress(c.text, a), c.ok) << c.text;
        // The zeros in the refused rows are filler; what a failed parse leaves in the address is
        // not tested.
        if (c.ok) {
            EXPECT_EQ(a.zone, c.zone) << c.text;
            EXPECT_EQ(a.net, c.net) << c.text;
            EXPECT_EQ(a.node, c.node) << c.text;
            EXPECT_EQ(a.point, c.point) << c.text;
        }
    }
}

TEST(LeagueConfig, KeywordsCommentsAndFaults) {
    // 64 hex digits make a 32-byte key. k2 is in capitals on purpose: it has to decode to 32 bytes
    // of 0xbb, which is looked up below.
    const std::string k1(64, 'a'), k2(64, 'B');
    LeagueConfig c;
    std::vector<std::string> faults;
    leagueConfigParse(
        "; a board\r\n  board  Alpha Board  ; its name\r\nAddress 1:103/7\r\n"
        "OUTBOUND /var/spool/ftn/outb\r\ninbound /in\r\nLINK 1:103/1 " +
            k1 + "\r\nmember " + k2 + "\r\nTop 7\r\nANSI L.ANS\r\n",
        c, faults);
    // The streamed message is evaluated only when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_EQ(c.board, "Alpha Board");
    EXPECT_EQ(c.address, "1:103/7");
    EXPECT_EQ(c.inbound, "/in");
    ASSERT_EQ(c.links.size(), 1u);
    EXPECT_EQ(c.links[0].ftn.node, 1);
    EXPECT_EQ(c.top, 7);
    // The text gives no TEXT line, so this is the default name, while ANSI was set and replaces
    // its default.
    EXPECT_EQ(c.textFile, "LEAGUE.TXT");
    EXPECT_EQ(c.ansiFile, "L.ANS");
    EXPECT_TRUE(leagueConfigKnowsKey(c, std::string(32, '\xbb')));
    // The link was written without a domain and is still found with one. The result points into
    // c.links, not at a copy.
    EXPECT_EQ(leagueConfigLinkAt(c, "1:103/1@fidonet"), &c.links[0]);
    EXPECT_EQ(leagueConfigLinkAt(c, "1:103/2"), nullptr);

    // The assignment empties the list and passes it on in one step, so faults of the earlier parse
    // cannot satisfy the search below. The last two LINK lines give 1:1/3 two keys.
    leagueConfigParse(
        "BOARD B\nADDRESS 1:1/1\nTEXT ../etc/passwd\nANSI /tmp/x\nTOP 0\nLINK 1:1/2 abc\n"
        "MEMBER xyz\nFROB 1\nLINK 1:1/3 " +
            k1 + "\nLINK 1:1/3 " + k2 + "\n",
        c, faults = {});
    const char* expected[] = {"line 3: TEXT",
                              "line 4: ANSI",
                              "line 5: TOP",
                              "line 6: LINK",
                              "line 7: MEMBER",
                              "line 8: unknown keyword FROB",
                              "given two different keys"};
    // Each expected text is searched for as a part of any fault, so neither the order of the
    // faults nor the rest of their wording is fixed.
    for (const char* e : expected) {
        bool found = false;
        for (const std::string& f : faults) found = found || f.find(e) != std::string::npos;
        EXPECT_TRUE(found) << e;
    }
    // c still holds the board and address of the parse before. Both being reported missing shows
    // that old values do not count for a new text.
    leagueConfigParse("", c, faults = {});
    EXPECT_EQ(faults, (std::vector<std::string>{"BOARD is missing", "ADDRESS is missing"}));
}

}  // namespace
