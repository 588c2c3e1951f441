/*
 * Checks the two ways of looking up nodes in an attribute tree. FindAClass walks a dotted path
 * down the children, turning each component into a code with the codec of the node it is invoked
 * on. GetAttribute works the other way round: it turns the children's codes back into names, each
 * with that child's own codec, and compares them ignoring ASCII case. The codec double counts its
 * calls, so the tests can check which codec was asked and how often, besides what was found.
 */
#include "common_h/attributes.h"

#include <gtest/gtest.h>

#include "tests/host_doubles.h"

namespace {

class AttributesTest : public ::testing::Test {
protected:
    // Must stay declared before tree, which takes its address: members are destroyed in reverse,
    // so the codec outlives the tree.
    TreeCodec codec;
    Tree tree{&codec};
};

TEST_F(AttributesTest, FindAClassOnNullOrEmptyInput) {
    Attributes* root = tree.root();
    EXPECT_EQ(FindAClass(root, nullptr, "Server"), nullptr);
    EXPECT_EQ(FindAClass(root, root, nullptr), nullptr);
    // An empty path has nothing left to resolve and yields the start node itself, unlike a null
    // path.
    EXPECT_EQ(FindAClass(root, root, ""), root);
}

TEST_F(AttributesTest, FindAClassFollowsDottedPaths) {
    Attributes* act = tree.Add(tree.root(), "act");
    Attributes* type = tree.Add(act, "type", "sit");
    tree.Add(tree.root(), "Server", "1");
    EXPECT_EQ(FindAClass(tree.root(), tree.root(), "act.type"), type);
    // After the dot an empty rest remains, which resolves to the node reached so far.
    EXPECT_EQ(FindAClass(tree.root(), tree.root(), "act."), act);
    EXPECT_EQ(FindAClass(tree.root(), tree.root(), "act"), act);
    EXPECT_EQ(FindAClass(tree.root(), tree.root(), "act.kind"), nullptr);
    // Only direct children are searched at each level, so a grandchild's bare name finds nothing.
    EXPECT_EQ(FindAClass(tree.root(), tree.root(), "type"), nullptr);
}

TEST_F(AttributesTest, FindAClassTakesTheFirstMatchOnly) {
    Attributes* first = tree.Add(tree.root(), "Server", "0");
    tree.Add(tree.root(), "Server", "1");
    EXPECT_EQ(FindAClass(tree.root(), tree.root(), "Server"), first);

    // This first "act" has no children and hides the second one: the walk commits to the first
    // match and does not go back.
    tree.Add(tree.root(), "act");
    Attributes* secondAct = tree.Add(tree.root(), "act");
    tree.Add(secondAct, "type", "sit");
    EXPECT_EQ(FindAClass(tree.root(), tree.root(), "act.type"), nullptr);
}

TEST_F(AttributesTest, FindAClassConvertsWithTheInvokedNodesCodecOncePerComponent) {
    TreeCodec other;
    Attributes* act = tree.Add(tree.root(), "act", nullptr, &other);
    tree.Add(act, "type", "gov", &other);
    EXPECT_NE(FindAClass(tree.root(), tree.root(), "act.type"), nullptr);
    // A component followed by a dot is counted in prefixCalls, the last one in nameCalls.
    // "act.type" thus costs one of each, all on the root's codec though the nodes have another.
    EXPECT_EQ(codec.prefixCalls, 1);
    EXPECT_EQ(codec.nameCalls, 1);
    EXPECT_EQ(other.prefixCalls + other.nameCalls, 0);
}

TEST_F(AttributesTest, FindAClassAsksForTheCodeAlsoWithoutChildren) {
    EXPECT_EQ(FindAClass(tree.root(), tree.root(), "Server"), nullptr);
    EXPECT_EQ(codec.nameCalls, 1);
    // The empty component before the dot is converted as well, before the search fails on it.
    EXPECT_EQ(FindAClass(tree.root(), tree.root(), ".x"), nullptr);
    EXPECT_EQ(codec.prefixCalls, 1);
}

TEST_F(AttributesTest, GetAttributeFoldsAsciiLettersOnly) {
    tree.Add(tree.root(), "Server", "1");
    // The hex escape ends at "t", which is no hex digit, so the name is three bytes long.
    tree.Add(tree.root(), "\xC9t\xC9", "accented");
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Server", "1"},
        {"server", "1"},
        {"SERVER", "1"},
        {"Serve", nullptr},
        {"Servers", nullptr},
        {"\xC9t\xC9", "accented"},
        // 0xE9 is the small letter of 0xC9 in Latin-1: not folded.
        {"\xE9t\xE9", nullptr},
        {"\xC9T\xC9", "accented"},
    };
    for (const auto& c : cases) {
        const char* value = GetAttribute(tree.root(), c.name);
        if (c.expected == nullptr) {
            EXPECT_EQ(value, nullptr) << c.name;
        } else {
            ASSERT_NE(value, nullptr) << c.name;
            EXPECT_STREQ(value, c.expected) << c.name;
        }
    }
    // A null name gives null even though the root has children to compare.
    EXPECT_EQ(GetAttribute(tree.root(), nullptr), nullptr);
}

// The one comparison behind attribute names and the action words: A to Z fold, nothing else.
TEST(AsciiFolding, FoldsTheLettersAToZAndNothingElse) {
    struct Case {
        const char* left;
        const char* right;
        bool equal;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", true},
        {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
        {"", "", true},
        {"sit", "SiT", true},
        // The bytes next to the letters differ from their neighbours by the same 32.
        {"@", "`", false},
        {"[", "{", false},
        {"^", "~", false},
        {"sit", "sitx", false},
        {"sitx", "sit", false},
        {"", "a", false},
        {"\xC9", "\xE9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EqualIgnoringAsciiCase(c.left, c.right), c.equal) << c.left << " / " << c.right;
    }
}

TEST_F(AttributesTest, GetAttributeReturnsTheFirstMatchEvenWhenItsValueIsNull) {
    // A null result therefore does not prove the attribute absent: this valueless match hides the
    // "1" after it.
    tree.Add(tree.root(), "server", nullptr);
    tree.Add(tree.root(), "Server", "1");
    EXPECT_EQ(GetAttribute(tree.root(), "Server"), nullptr);
}

TEST_F(AttributesTest, GetAttributeUsesEachChildsCodecAndStopsAtTheMatch) {
    TreeCodec other;
    tree.Add(tree.root(), "alpha", "a");
    Attributes* beta = tree.Add(tree.root(), "beta", "b", &other);
    // Gives the second codec the names known so far, beta's among them, so that it can turn beta's
    // code back into a name.
    other.names = codec.names;
    tree.Add(tree.root(), "gamma", "c");
    EXPECT_STREQ(GetAttribute(tree.root(), "beta"), "b");
    // One call for alpha. Going on to gamma after the match would make it two.
    EXPECT_EQ(codec.codeToNameCalls, 1);
    EXPECT_EQ(other.codeToNameCalls, 1);
    (void)beta;
}

TEST_F(AttributesTest, GetAttributeWithoutChildrenMakesNoConversion) {
    EXPECT_EQ(GetAttribute(tree.root(), "Server"), nullptr);
    // FindAClass converts before it looks at the children; GetAttribute converts per child, so
    // none means no calls.
    EXPECT_EQ(codec.codeToNameCalls, 0);
}

}  // namespace
