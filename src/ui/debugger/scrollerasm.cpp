#include "ui/debugger/scrollerasm.h"
#include "debugger/debugmsg.h"
#include "settings/settingsloop.h"
#include "ui/debugger/formdebugger.h"
#include <QKeyEvent>

namespace yub {

namespace {

// Ctrl+Shift+digit arrives as the shifted symbol on most layouts; the US row is assumed.
int digitofkey(const QKeyEvent* e) {
    const int k = e->key();
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return k - Qt::Key_0;
    static const char shifted[] = ")!@#$%^&*(";
    for (int d = 0; d < 10; ++d)
        if (k == shifted[d]) return d;
    return -1;
}

} // namespace

tscrollerasm::tscrollerasm(TFormdebugger& form, QWidget* parent) : tscroller(form, parent, 28) {
    marginfill = form.colors.face;
}

void tscrollerasm::rebuild() {
    const int address = linecount() ? cursoraddress() : form.currentpc;
    const int offset = cursorline() - topline();
    form.listing.buildlines();
    setlinecount(form.listing.linecount());
    const int line = form.listing.lineof(uint16_t(address));
    settopline(line - offset);
    setcursorline(line);
    invalidatelines();
}

void tscrollerasm::invalidatelines_table() { rebuild(); }

int tscrollerasm::cursoraddress() {
    if (!linecount()) return 0;
    return form.listing.line(cursorline()).address;
}

int tscrollerasm::homeline() { return form.listing.lineof(0x0100); }

void tscrollerasm::gotoaddress(int address) {
    if (address < 0 || address > 0xFFFF) return;
    const auto a = uint16_t(address);
    tlisting& listing = form.listing;
    int line = listing.lineof(a);
    const tline& l = listing.line(line);
    const bool inside = l.address != a && l.kind != line_data;
    const bool leftmessage = msgstart >= 0 && (a < msgstart || a >= msgend);
    if (inside || line == lastgone || leftmessage) {
        listing.cursortarget = a;
        listing.targetiscode = true;
        rebuild();
        line = listing.lineof(a);
    }
    lastgone = line;
    msgstart = msgend = -1;
    if (listing.state.msgdisasm && !listing.state.forceascode)
        if (const auto m = scandebugmessage(form.core().view, form.viewbank(a), a)) {
            msgstart = a;
            msgend = a + int(m->length);
        }
    // The target shows with the lines that follow it below.
    setcursorline(std::min(line + std::min(15, visiblelines() / 2), linecount() - 1));
    setcursorline(line);
}

void tscrollerasm::refresh() {
    // The lines follow memory as it is now: a ROM loaded since the last stop, code the program
    // copied into RAM, a bank switched, an edit. Building them takes well under a millisecond.
    // The source files are read again too: the program may have been built anew since.
    rebuild();
    sources.clear();
    if (keepposition) {
        const int offset = cursorline() - topline();
        const int line = form.listing.lineof(uint16_t(cursoraddress()));
        settopline(line - offset);
        setcursorline(line);
    } else {
        gotoaddress(form.currentpc);
    }
    redraw();
}

std::string tscrollerasm::linetext(int line, tviewattrs& attrs) {
    tlisting& listing = form.listing;
    listing.state.cursorline = cursorline();
    listing.state.topline = topline();
    listing.state.visiblelines = visiblelines();
    listing.state.hasfocus = hasFocus();
    tlineattributes la;
    std::string text = listing.linetext(line, &la);
    const int bank = form.viewbank(la.address);
    // Where a source line starts, its file, number and text beside the disassembly.
    const tdebuginfo& info = form.core().debuginfo;
    if (info.loaded() && info.linestart(bank, la.address)) {
        if (const auto pos = info.lineat(bank, la.address)) {
            const std::filesystem::path folder = std::filesystem::path(form.loop.rompath()).parent_path();
            text += "   ; " + std::filesystem::path(pos->file).filename().string() + ":" +
                    std::to_string(pos->line);
            const std::string source = sources.line({folder}, *pos);
            if (!source.empty()) text += ": " + source;
        }
    }
    attrs.address = la.address;
    attrs.current = la.current;
    const int bp = form.breakpointat(bank, la.address);
    attrs.breakpoint = bp != 0 || la.breakpoint;
    attrs.disabled = bp == 2;
    attrs.bookmark = form.bookmarkat(bank, la.address);
    attrs.profiled = form.core().profiler.seen(form.edit.gb.banks.wrambank, bank, la.address);
    if (line == cursorline() && hasFocus()) form.setstatus(QString::fromStdString(listing.status));
    return text;
}

bool tscrollerasm::event(QEvent* e) {
    // Tab switches the symbols on and off here instead of moving the focus.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab && k->modifiers() == Qt::NoModifier && live()) {
            form.togglesymbols();
            return true;
        }
    }
    return tscroller::event(e);
}

bool tscrollerasm::keydown(QKeyEvent* e) {
    const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int digit = digitofkey(e);
    if (digit >= 0 && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        form.togglebookmark(digit);
        return true;
    }
    if (digit >= 0 && mods == Qt::ControlModifier) {
        form.gotobookmark(digit);
        return true;
    }
    if (mods != Qt::NoModifier) return false;
    switch (e->key()) {
        case Qt::Key_Right: form.follow(); return true;
        case Qt::Key_Left: form.goback(); return true;
        case Qt::Key_Insert: form.insertdelete(true); return true;
        case Qt::Key_Delete: form.insertdelete(false); return true;
        default: return false;
    }
}

void tscrollerasm::keypress(const QString& text) {
    const QChar c = text[0];
    if (c == '/') {
        form.cmdsearch();
    } else if (c == '"' || c == '.' || (c.unicode() < 128 && c.isLetterOrNumber())) {
        form.cmdmodify(this, text.toStdString());
    }
}

} // namespace yub
