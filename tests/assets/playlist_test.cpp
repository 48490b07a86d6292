/*
 * Runs the playlist reader layer by layer: text to tokens, tokens to nested forms, a form tree to
 * a PlayList, and last the helper that strips a suffix from an include's name. Expected trees are
 * built with A and L and compared with ==, while failures are compared as whole message strings
 * through error_of. The tests share no mutable state, so they may run in any order. Most give
 * their input inline; one reads the longer LEVEL text.
 */
#include "assets/playlist.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "util/errors.h"

namespace quorrel {
namespace {

using Kind = SexpToken::Kind;

// Turns a DataError into its message, so a test can compare the exact text in one expression. If
// nothing is thrown, the fixed text returned at the end shows up as a plain mismatch. An exception
// of another type is not caught here and reaches the test framework.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const DataError& e) {
        return e.what();
    }
    return "(no error)";
}

Form A(const char* text) { return Form::make_atom(text); }
Form L(std::vector<Form> items) { return Form::make_list(std::move(items)); }

TEST(SexpTokens, QuotedAtomsHoldAnything) {
    // The raw literal keeps the backslash, so the tokenizer sees it as a character of its own.
    // Between the quotes the semicolon and the parentheses lose their meaning and stay inside one
    // token.
    auto tokens = tokenize(R"((a "b; (c) d\" e))");
    // The quote ends at the first double quote: backslashes escape nothing.
    EXPECT_EQ(tokens, (std::vector<SexpToken>{{Kind::open, "("},
                                              {Kind::bare, "a"},
                                              {Kind::quoted, "b; (c) d\\"},
                                              {Kind::bare, "e"},
                                              {Kind::close, ")"}}));
}

TEST(SexpTokens, BareAtomsEndAtCommentsAndQuotes) {
    // The comment swallows everything from the semicolon to the newline, "(c)" included, and d
    // starts afresh on the next line. The atoms d, "e f" and g touch without blanks and still come
    // out as three tokens.
    auto tokens = tokenize("(a;b (c)\nd\"e f\"g)");
    EXPECT_EQ(tokens, (std::vector<SexpToken>{{Kind::open, "("},
                                              {Kind::bare, "a"},
                                              {Kind::bare, "d"},
                                              {Kind::quoted, "e f"},
                                              {Kind::bare, "g"},
                                              {Kind::close, ")"}}));
}

TEST(SexpTokens, UnpairedQuoteIsSkipped) {
    // A quote without a partner acts like a blank: b and c become separate bare atoms instead of
    // one quoted run to the end of the text.
    EXPECT_EQ(tokenize("a \"b c"),
              (std::vector<SexpToken>{{Kind::bare, "a"}, {Kind::bare, "b"}, {Kind::bare, "c"}}));
    EXPECT_EQ(tokenize("\"multi\nline\""), (std::vector<SexpToken>{{Kind::quoted, "multi\nline"}}));
    EXPECT_TRUE(tokenize("; only a comment (").empty());
}

TEST(SexpParse, NestedListsAndAtoms) {
    // Quoting leaves no trace in the tree: "c d" equals an atom made by A. An empty pair of
    // parentheses gives an empty list rather than nothing, and atoms may stand at top level.
    EXPECT_EQ(parse("x (a (b \"c d\") ()) y"),
              (std::vector<Form>{A("x"), L({A("a"), L({A("b"), A("c d")}), L({})}), A("y")}));
    EXPECT_TRUE(parse("").empty());
}

TEST(SexpParse, UnbalancedParentheses) {
    EXPECT_EQ(error_of([] { parse("(playlist (name a)))"); }), "unbalanced ) in sexp");
    EXPECT_EQ(error_of([] { parse(")"); }), "unbalanced ) in sexp");
    EXPECT_EQ(error_of([] { parse("(playlist (name a)"); }), "unbalanced ( in sexp");
    // Parentheses in comments and quotes do not count.
    EXPECT_NO_THROW(parse("(playlist ; (open\n)"));
    EXPECT_NO_THROW(parse("(playlist \")\")"));
    // The parser's message carries no file name; parse_playlist puts the quoted name it was given
    // in front of it.
    EXPECT_EQ(error_of([] { parse_playlist("(playlist (name a)))", "x.sexp"); }),
              "'x.sexp': unbalanced ) in sexp");
}

// One text with many cases: a sound with two bundles, a sound with none, includes with and without
// the suffix, an unknown form to pass over and a second top-level playlist that must not be read.
const char* LEVEL = R"(; written by the sound designer's exporter
(playlist
  (name quorRel_3)
  (repeat all)
  (sound
    (spatialized true) (preload "YES") (gain 0.5)
    (bundle (path "quorrel_sounds/prompts") (name prompt_d_lvl3_a) (extension m4a)))
  (sound
    (bundle (path quorrel_sounds/loops) (name "drip loop") (extension wav))
    (bundle (path quorrel_sounds/loops) (name drip2)))  ; two files, same flags
  (sound (spatialized 1))
  (playlist (name "_footsteps_stone.S3DPlayListModel#0"))
  (playlist (name _footsteps_wood))
  (unknown (form here))
)
(playlist (name ignored_second))
)";

TEST(Playlist, ReadsAWholeLevelPlaylist) {
    PlayList p = parse_playlist(LEVEL, "quorRel_3.S3DPlayListModel#0.sexp");
    EXPECT_EQ(p.name, "quorRel_3");
    EXPECT_EQ(p.repeat, "all");
    EXPECT_EQ(p.includes,
              (std::vector<std::string>{"_footsteps_stone.S3DPlayListModel#0", "_footsteps_wood"}));
    // The three sound forms hold one, two and no bundles, and each bundle declares a sound: 1 + 2
    // + 0 = 3. ASSERT ends the test on a wrong size, before the indexing below could run past the
    // end.
    ASSERT_EQ(p.sounds.size(), 3u);

    const SoundDecl& prompt = p.sounds[0];
    EXPECT_EQ(prompt.name, "prompt_d_lvl3_a");
    EXPECT_EQ(prompt.bundle_path(), "quorrel_sounds/prompts/prompt_d_lvl3_a.m4a");
    EXPECT_TRUE(prompt.spatialized);
    EXPECT_TRUE(prompt.preload);
    EXPECT_FALSE(prompt.unload_on_stop);
    EXPECT_EQ(prompt.gain, 0.5);
    EXPECT_EQ(prompt.source_playlist, "quorRel_3.S3DPlayListModel#0.sexp");

    EXPECT_EQ(p.sounds[1].bundle_path(), "quorrel_sounds/loops/drip loop.wav");
    EXPECT_EQ(p.sounds[2].name, "drip2");
    // This bundle states no extension and gets the default, although its neighbour in the same
    // sound form says wav: nothing carries over between bundles.
    EXPECT_EQ(p.sounds[2].extension, "m4a");
    EXPECT_FALSE(p.sounds[2].spatialized);
    EXPECT_FALSE(p.sounds[2].gain);  // absent, not 1.0
    EXPECT_EQ(p.sounds[2].key(), "drip2");
}

TEST(Playlist, Defaults) {
    PlayList p = parse_playlist("(playlist (sound (bundle (path p))))");
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.repeat, "none");
    ASSERT_EQ(p.sounds.size(), 1u);
    EXPECT_EQ(p.sounds[0], (SoundDecl{"", "p", "m4a", false, false, false, std::nullopt, ""}));
}

TEST(Playlist, FlagWords) {
    struct Row {
        const char* form;
        bool expected;
    };
    // The words true, yes and 1 switch a flag on, whatever their case in these rows. Another word,
    // no value, two values or a list leave it off, and none of these is an error. A false followed
    // by a true ends as true.
    for (const Row& r :
         {Row{"(spatialized \"TRUE\")", true}, Row{"(spatialized yes)", true}, Row{"(spatialized 1)", true},
          Row{"(spatialized on)", false}, Row{"(spatialized)", false}, Row{"(spatialized true true)", false},
          Row{"(spatialized (true))", false}, Row{"(spatialized false) (spatialized true)", true}}) {
        PlayList p = parse_playlist(std::string("(playlist (sound ") + r.form + " (bundle (name s))))");
        ASSERT_EQ(p.sounds.size(), 1u) << r.form;
        EXPECT_EQ(p.sounds[0].spatialized, r.expected) << r.form;
    }
    PlayList p = parse_playlist("(playlist (sound (unloadonstop Yes) (preload 0) (bundle (name s))))");
    EXPECT_TRUE(p.sounds[0].unload_on_stop);
    EXPECT_FALSE(p.sounds[0].preload);
}

TEST(Playlist, GainMustBeANumber) {
    // Blanks inside the quotes around the number are accepted, and so is an exponent: 2e-1 is 0.2.
    EXPECT_EQ(parse_playlist("(playlist (sound (gain \" 2e-1 \") (bundle (name s))))").sounds[0].gain, 0.2);
    // The C library's own number parsing would take 0x1, nan and inf; here they are refused like
    // any other word.
    for (const char* gain : {"loud", "0x1", "nan", "inf", "\"\""}) {
        std::string text = std::string("(playlist (sound (gain ") + gain + ") (bundle (name s))))";
        EXPECT_TRUE(error_of([&] { parse_playlist(text); }).starts_with("could not convert")) << gain;
    }
    // No bundle, no declaration, nothing to convert.
    EXPECT_TRUE(parse_playlist("(playlist (sound (gain loud)))").sounds.empty());
}

TEST(Playlist, MissingPlaylistForm) {
    EXPECT_EQ(error_of([] { parse_playlist(""); }), "no (playlist ...) form in ''");
    EXPECT_EQ(error_of([] { parse_playlist("; nothing but a comment\n"); }), "no (playlist ...) form in ''");
    // Only a top-level list whose first item is the atom playlist will do. Here the word stands
    // bare, comes second in its list, or sits one level too deep.
    EXPECT_EQ(error_of([] { parse_playlist("playlist (name a) (() playlist) ((playlist))", "a.sexp"); }),
              "no (playlist ...) form in 'a.sexp'");
    EXPECT_EQ(parse_playlist("junk (x) (playlist (name b))").name, "b");
}

TEST(Playlist, OddFormsAreIgnored) {
    PlayList p = parse_playlist(
        "(playlist x () (()) (name) (name (a)) (name first) (name second) (repeat) (repeat (x))"
        " (playlist) (playlist (path p)) (sound) (sound (bundle)) (sound bundle))");
    // A name form without an atom as its value is passed over, and of the two usable ones the
    // later wins.
    EXPECT_EQ(p.name, "second");
    EXPECT_EQ(p.repeat, "none");
    EXPECT_TRUE(p.includes.empty());
    // "(bundle)" is still a bundle: it declares a sound with an empty name.
    ASSERT_EQ(p.sounds.size(), 1u);
    // The other two sound forms add nothing: one is empty, and the other holds the bare word
    // bundle instead of a list.
    EXPECT_EQ(p.sounds[0].name, "");
}

TEST(Playlist, LaterDeclarationWinsByName) {
    PlayList p = parse_playlist(
        "(playlist (sound (bundle (path a) (name s))) (sound (bundle (path b) (name s))) (sound (bundle "
        "(name t))))");
    auto byname = p.by_name();
    ASSERT_EQ(byname.size(), 2u);
    EXPECT_EQ(byname.at("s").path, "b");
    // The map keeps one declaration for each name, but the list it is built from still has both of
    // s and the one of t.
    EXPECT_EQ(p.sounds.size(), 3u);
}

TEST(IncludeStem, RemovesOnlyTheExactSuffix) {
    struct Row {
        const char* name;
        const char* stem;
    };
    // One suffix is removed, and only at the very end: a doubled suffix loses its last copy, while
    // a trailing blank, another letter case or #1 leaves the name as it is. A name made of the
    // suffix alone becomes empty.
    for (const Row& r :
         {Row{"_footsteps_stone.S3DPlayListModel#0", "_footsteps_stone"},
          Row{"_footsteps_stone", "_footsteps_stone"},
          Row{"a.S3DPlayListModel#0.S3DPlayListModel#0", "a.S3DPlayListModel#0"},
          Row{"a.S3DPlayListModel#0 ", "a.S3DPlayListModel#0 "},
          Row{"a.s3dplaylistmodel#0", "a.s3dplaylistmodel#0"},
          Row{"a.S3DPlayListModel#1", "a.S3DPlayListModel#1"}, Row{".S3DPlayListModel#0", ""}}) {
        EXPECT_EQ(include_stem(r.name), r.stem) << r.name;
    }
}

}  // namespace
}  // namespace quorrel
