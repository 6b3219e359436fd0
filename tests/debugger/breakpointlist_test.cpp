// The breakpoint windows' lines and the breakpoints made from their edit fields.
#include "debugger/breakpointlist.h"
#include "fakeview.h"
#include <gtest/gtest.h>

using namespace yub;

namespace {

struct lists : testing::Test {
    void SetUp() override { symbols.load("02:4010 start\n00:0150 main\n00:C000 buffer\n", 0x40000); }
    tevalcontext context() { return {view, &symbols}; }
    yubtest::fakeview view;
    tsymboltable symbols;
};

tbreakpoint at(int bank, uint16_t address) {
    tbreakpoint bp;
    bp.bank = bank, bp.address = address;
    return bp;
}

TEST_F(lists, BreakpointLinesShowWhereWhenAndWhetherDisabled) {
    tbreakpoint any;
    any.anypc = true;
    tbreakpoint conditional = at(2, 0x4010);
    ASSERT_TRUE(parsecondition("A=3C", conditional));
    conditional.kind = kind_conditional;
    tbreakpoint stepout = any;
    stepout.kind = kind_stepout;
    tbreakpoint disabled = at(-1, 0x0150);
    disabled.disabled = true;
    const struct {
        tbreakpoint bp;
        std::string line;
    } cases[] = {
        {at(-1, 0x0150), "PC=0150  main  condtype=0"}, // any bank: the symbol of any bank
        {at(0, 0x0150), "PC=0:0150  main  condtype=0"},
        {at(1, 0x4010), "PC=1:4010  condtype=0"}, // no symbol in that bank
        {conditional, "PC=2:4010  start  A=$003C"},
        {any, "PC=any  condtype=0"},
        {stepout, "PC=any  (internal step out breakpoint)"},
        {disabled, "PC=0150  main  condtype=0  (disabled)"},
    };
    for (const auto& c : cases) EXPECT_EQ(breakpointline(c.bp, symbols), c.line);
    // Without symbols the name goes.
    EXPECT_EQ(breakpointline(at(0, 0x0150), tsymboltable{}), "PC=0:0150  condtype=0");
}

TEST_F(lists, OnlyTheUsersBreakpointsAreListed) {
    tbreakpoint temporary = at(-1, 0x100);
    temporary.temporary = true;
    EXPECT_FALSE(listedbreakpoint(temporary));
    for (const int kind : {kind_ldbb, kind_inc16oam, kind_profiler}) {
        tbreakpoint bp = at(-1, 0x100);
        bp.kind = kind;
        EXPECT_FALSE(listedbreakpoint(bp)) << kind;
    }
    for (const int kind : {kind_plain, kind_conditional, kind_stepout}) {
        tbreakpoint bp = at(-1, 0x100);
        bp.kind = kind;
        EXPECT_TRUE(listedbreakpoint(bp)) << kind;
    }
}

TEST_F(lists, BreakpointsFromTheEditFields) {
    std::string error;
    auto bp = makebreakpoint("start", "", context(), error);
    ASSERT_TRUE(bp);
    EXPECT_EQ(bp->address, 0x4010);
    EXPECT_EQ(bp->bank, 2);
    EXPECT_EQ(bp->kind, kind_plain);
    EXPECT_FALSE(bp->anypc);
    // What the fields show for a listed breakpoint reads back as the same breakpoint.
    EXPECT_EQ(breakpointaddresstext(*bp), "2:4010");

    bp = makebreakpoint("  ", "hl>c000", context(), error);
    ASSERT_TRUE(bp);
    EXPECT_TRUE(bp->anypc);
    EXPECT_EQ(bp->kind, kind_conditional);
    EXPECT_EQ(breakpointaddresstext(*bp), "");
    const std::string condition = breakpointconditiontext(*bp);
    EXPECT_EQ(condition, conditiontext(*bp));
    auto again = makebreakpoint("", condition, context(), error);
    ASSERT_TRUE(again);
    EXPECT_EQ(breakpointline(*again, symbols), breakpointline(*bp, symbols));

    // A condition on a named variable shows and reads back by the name.
    bp = makebreakpoint("main", "(buffer)=3", context(), error);
    ASSERT_TRUE(bp);
    EXPECT_EQ(bp->kinda, operand_byteat);
    EXPECT_EQ(bp->operanda, 0xC000);
    EXPECT_EQ(breakpointline(*bp, symbols), "PC=0:0150  main  (buffer)=$0003");
    EXPECT_EQ(breakpointconditiontext(*bp, &symbols), "(buffer)=$0003");
    again = makebreakpoint("main", breakpointconditiontext(*bp, &symbols), context(), error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->operanda, 0xC000);

    const struct {
        const char *address, *condition, *error;
    } bad[] = {
        {"0150", "A=", "Invalid condition"},
        {"0150", "nonsense words", "Invalid condition"},
        {"nosuchsymbol", "", "Invalid address"},
        {"10000", "", "Invalid address"},
    };
    for (const auto& b : bad) {
        error.clear();
        EXPECT_FALSE(makebreakpoint(b.address, b.condition, context(), error))
            << b.address << " " << b.condition;
        EXPECT_EQ(error, b.error) << b.address << " " << b.condition;
    }
}

TEST_F(lists, AccessBreakpointLinesAreColumns) {
    auto make = [&](const char* range, const char* value, taccesschecks checks) {
        auto ab = makeaccessbreakpoint(range, value, checks, context());
        EXPECT_TRUE(ab) << range;
        return ab.value_or(taccessbreakpoint{});
    };
    EXPECT_EQ(accessbreakpointline(make("c000", "", {true, false, false, false}), symbols),
              "C000      " + std::string(12, ' ') + "  r" + std::string(20, ' ') + "buffer");
    EXPECT_EQ(accessbreakpointline(make("0:c000", "3f", {true, true, true, true}), symbols),
              "0:C000    3F            r,w,x,j" + std::string(14, ' ') + "buffer");
    EXPECT_EQ(accessbreakpointline(make("main-buffer", "", {false, true, false, false}), symbols),
              "0:0150-C000  " + std::string(12, ' ') + "  w" + std::string(20, ' ') + "main-buffer");
    EXPECT_EQ(accessbreakpointline(make("1-3:4000-7fff", "", {false, true, false, false}), symbols),
              "1-3:4000-7FFF  " + std::string(12, ' ') + "  w" + std::string(20, ' '));
    taccessbreakpoint off = make("c000-c0ff", "00", {false, false, false, true});
    off.disabled = true;
    EXPECT_EQ(accessbreakpointline(off, symbols),
              "C000-C0FF  00            j" + std::string(20, ' ') + "buffer  (disabled)");
    // The fields of a listed entry read back as the same entry.
    const taccessbreakpoint ab = make("2:4010", "A0", {true, false, true, false});
    const taccessbreakpoint back =
        make(accessrangetext(ab).c_str(), accessvaluetext(ab).c_str(), {true, false, true, false});
    EXPECT_EQ(accessbreakpointline(back, symbols), accessbreakpointline(ab, symbols));
}

TEST_F(lists, MalformedAccessFieldsMakeNothing) {
    for (const auto& [range, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"c000", "100"}, {"c000", "zz"}, {"c000-", ""}, {"3-1:c000", ""}, {"nosuchsymbol", ""}})
        EXPECT_FALSE(makeaccessbreakpoint(range, value, {true, false, false, false}, context()))
            << range << " / " << value;
    // An empty address part is the whole address space.
    const auto all = makeaccessbreakpoint("", "", {true, false, false, false}, context());
    ASSERT_TRUE(all);
    EXPECT_EQ(all->startaddr, 0x0000);
    EXPECT_EQ(all->endaddr, 0xFFFF);
}

} // namespace
