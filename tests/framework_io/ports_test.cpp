// Ports: the send rule, the send buffer, the order host outlets are made in, and assist texts.
#include "tests/framework_io/probe_fixture.h"

#include <cstring>
#include <string>
#include <vector>

using namespace quaddle::mirt;

namespace {

// One row of the send table: the atoms given to an outlet, and the selector and arguments the host
// should record for them, with the arguments as printed text.
struct send_case {
    const char* name;
    atoms values;
    const char* selector; // "" when nothing may leave
    const char* arguments;
};

// The first atom decides the outcome: a symbol becomes the selector and the rest its arguments,
// while a number in front makes the whole row a list. So "set", 1, 2.5 leaves as "set" with "1
// 2.5", but 3, "x" leaves as "list" with "3 x", the later symbol staying an argument.
std::vector<send_case> send_cases() {
    return {
        {"one integer is a list", atoms{7}, "list", "7"},
        {"one float is a list", atoms{2.5}, "list", "2.5"},
        {"a lone symbol is a bare message", atoms{"bang"}, "bang", ""},
        {"a symbol with numbers is a message with arguments", atoms{"set", 1, 2.5}, "set", "1 2.5"},
        {"two numbers are a list", atoms{1, 2}, "list", "1 2"},
        {"a number before a symbol is still a list", atoms{3, "x"}, "list", "3 x"},
        {"an empty buffer sends nothing", atoms{}, "", ""},
    };
}

} // namespace

using Ports = probe_test;

TEST_F(Ports, SendRuleTurnsAtomsIntoHostMessages) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    auto& p = probe_of(o);

    for (const send_case& c : send_cases()) {
        SCOPED_TRACE(c.name);
        // All rows share one object and the host keeps what an outlet sent, so without this the
        // check for exactly one message would fail from the second row on.
        zelk::clear_outlet_messages(o, 0);
        p.first.send(c.values);

        const auto sent = zelk::outlet_messages(o, 0);
        if (std::string{c.selector}.empty()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        // An assertion rather than an expectation, because the lines below read sent[0].
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].selector, c.selector);
        EXPECT_EQ(zelk::atoms_to_string(sent[0].args), c.arguments);
    }
    // The table includes the empty row, so this also shows that sending nothing is not reported as
    // an error.
    EXPECT_TRUE(console_errors().empty());
}

TEST_F(Ports, ValuesConvertToAtomsWhenSentOneByOne) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    auto& p = probe_of(o);

    p.second.send(sym_bang);
    // The literal, the int and the double each become an atom, and the same rule then applies:
    // "set" is the selector, 4 and 0.5 its arguments.
    p.second.send("set", 4, 0.5);

    // The second port is outlet 1, and its messages are kept in sending order, so the bang is at
    // index 0.
    const auto sent = zelk::outlet_messages(o, 1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].selector, "bang");
    EXPECT_TRUE(sent[0].args.empty());
    EXPECT_EQ(sent[1].selector, "set");
    EXPECT_EQ(zelk::atoms_to_string(sent[1].args), "4 0.5");
}

TEST_F(Ports, SendBufferIsEmptiedButKeepsItsRoom) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    auto& p = probe_of(o);

    EXPECT_GE(p.first.send_buffer().capacity(), 1u) << "room for one atom from construction on";
    p.first.send(atoms{1, 2, 3});
    EXPECT_TRUE(p.first.send_buffer().empty());
    // Emptying the buffer must not give its memory back: the three atoms just sent leave room for
    // at least three.
    EXPECT_GE(p.first.send_buffer().capacity(), 3u);

    // Taken before this port has sent anything, so it is the room from construction; the same
    // address after the send shows that nothing was reallocated.
    const atom* const room = p.second.send_buffer().data();
    p.second.send(sym_bang);
    EXPECT_TRUE(p.second.send_buffer().empty());
    EXPECT_EQ(p.second.send_buffer().data(), room) << "a single atom fits the room it had";
}

TEST_F(Ports, OutletsAreMadeInDeclarationOrder) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    auto& p = probe_of(o);
    ASSERT_EQ(zelk::outlet_count(o), 2);

    // The host appends each new outlet at the right, so the one declared first is outlet 0.
    p.first.send(1);
    // Different values tell the outlets apart: if the order were reversed, outlet 0 would hold 2.
    p.second.send(2);
    const auto left = zelk::outlet_messages(o, 0);
    const auto right = zelk::outlet_messages(o, 1);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(zelk::atoms_to_string(left[0].args), "1");
    EXPECT_EQ(zelk::atoms_to_string(right[0].args), "2");

    EXPECT_NE(p.first.host_outlet(), nullptr);
    EXPECT_NE(p.second.host_outlet(), nullptr);
}

TEST_F(Ports, PortsRegisterInDeclarationOrder) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    auto& p = probe_of(o);
    const object_base& base = p;

    // The lists are compared with the addresses of the members, so a port in the wrong place fails
    // even if the count is right.
    ASSERT_EQ(base.inlets().size(), 2u);
    EXPECT_EQ(base.inlets()[0], &p.left);
    EXPECT_EQ(base.inlets()[1], &p.right);
    ASSERT_EQ(base.outlets().size(), 2u);
    EXPECT_EQ(base.outlets()[0], &p.first);
    EXPECT_EQ(base.outlets()[1], &p.second);
    EXPECT_FALSE(p.left.has_host_inlet()) << "signal inlets come from the audio set-up";
    EXPECT_EQ(p.first.type(), "");
    EXPECT_EQ(p.second.type(), "bang");
}

TEST_F(Ports, AssistShowsPortDescriptions) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    using assist_method = void (*)(void*, void*, int64_t, int64_t, char*);
    // Looked up by name as the host would do it. The cast is unchecked, so the alias above must
    // match the signature of the registered method.
    const auto assist = method<assist_method>(o, "assist");
    ASSERT_NE(assist, nullptr);

    // The prefix has 18 characters and 282 dots follow, 300 in all. It has to match the
    // description of the probe's second outlet, and is longer than the 256 byte buffer on purpose.
    const std::string long_text = "(bang) second out " + std::string(282, '.');
    ASSERT_EQ(long_text.size(), 300u);

    struct assist_case {
        int64_t kind;
        int64_t index;
        std::string expected;
    };
    // Kind 2 asks about outlets. The long text is cut to 255 characters, which with the
    // terminating zero fill the buffer exactly.
    const assist_case cases[] = {
        {1, 0, "(signal) left in"},       {1, 1, "(signal) right in"}, {2, 0, "(anything) first out"},
        {2, 1, long_text.substr(0, 255)}, {0, 1, "(signal) right in"}, // any kind but 2 asks about an inlet
    };
    for (const assist_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " index " << c.index);
        char text[256];
        // Filled with a nonzero byte, so that the terminator read below has to come from the
        // assist method and not from a buffer that was zero already.
        std::memset(text, 'X', sizeof text);
        assist(o, nullptr, c.kind, c.index, text);
        EXPECT_EQ(std::string{text}, c.expected);
    }
}

TEST_F(Ports, AssistLeavesTheBufferAloneForPortsThatDoNotExist) {
    void* const o = make();
    ASSERT_NE(o, nullptr);
    // The probe has two inlets and two outlets, so 0 and 1 are the valid indexes: 2 is one past
    // the end on either side, and -1 lies below the outlets.
    for (const auto& [kind, index] : {std::pair<int64_t, int64_t>{1, 2}, {2, 2}, {2, -1}}) {
        char text[256] = "untouched";
        assist_callback(o, nullptr, kind, index, text);
        EXPECT_STREQ(text, "untouched");
    }
}
