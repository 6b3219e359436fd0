#include "ui/formcheatedit.h"
#include "cheats/cheatlist.h"
#include "debugger/textutil.h"
#include "driver/windowif.h"
#include "ui/messagebox.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace yub {

namespace {
// A hexadecimal field: none when empty, invalid or above max.
std::optional<int32_t> hexfield(const QLineEdit* field, uint32_t max) {
    const std::string text(trim(field->text().toStdString()));
    const auto v = readhex(text);
    if (!v || *v > max) return std::nullopt;
    return int32_t(*v);
}
} // namespace

TFormcheatedit::TFormcheatedit(const std::list<tcheat>& others, const tcheat* editing, QWidget* parent)
    : QDialog(parent), others(others), editing(editing) {
    setWindowTitle("yub edit cheat");
    auto* layout = new QVBoxLayout(this);
    bycode = new QRadioButton("Code", this);
    codefield = new QLineEdit(this);
    codefield->setObjectName("editcode");
    byvalues = new QRadioButton("internal values", this);
    addressfield = new QLineEdit(this);
    addressfield->setObjectName("editaddress");
    newvaluefield = new QLineEdit(this);
    newvaluefield->setObjectName("editnewvalue");
    oldvaluefield = new QLineEdit(this);
    oldvaluefield->setObjectName("editoldvalue");
    commentfield = new QLineEdit(this);
    commentfield->setObjectName("editcomment");
    layout->addWidget(bycode);
    layout->addWidget(codefield);
    layout->addWidget(byvalues);
    auto* values = new QFormLayout;
    values->addRow("Address", addressfield);
    values->addRow("New value:", newvaluefield);
    values->addRow("Old value:", oldvaluefield);
    layout->addLayout(values);
    auto* comments = new QFormLayout;
    comments->addRow("Comment", commentfield);
    layout->addLayout(comments);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TFormcheatedit::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Typing into a field chooses its way of entering the cheat.
    connect(codefield, &QLineEdit::textEdited, this, [this] { bycode->setChecked(true); });
    for (QLineEdit* f : {addressfield, newvaluefield, oldvaluefield})
        connect(f, &QLineEdit::textEdited, this, [this] { byvalues->setChecked(true); });

    if (editing) {
        codefield->setText(QString::fromStdString(editing->code));
        addressfield->setText(QString::fromStdString(hexdigits(uint32_t(editing->address), 4)));
        newvaluefield->setText(QString::fromStdString(hexdigits(uint32_t(editing->value), 2)));
        if (editing->compare >= 0)
            oldvaluefield->setText(QString::fromStdString(hexdigits(uint32_t(editing->compare), 2)));
        commentfield->setText(QString::fromStdString(editing->comment));
    }
    bycode->setChecked(true);
}

std::string TFormcheatedit::comment() const { return commentfield->text().toStdString(); }

void TFormcheatedit::accept() {
    tcheatcode code;
    if (byvalues->isChecked()) {
        const auto address = hexfield(addressfield, 0xFFFF);
        const auto value = hexfield(newvaluefield, 0xFF);
        const bool nocompare = trim(oldvaluefield->text().toStdString()).empty();
        const auto compare = nocompare ? std::optional<int32_t>(-1) : hexfield(oldvaluefield, 0xFF);
        if (!address || !value || !compare) {
            showmessagebox(this, "invalid values entered", "error", mb_ok);
            return;
        }
        code = encodecode(*address, *compare, *value);
    } else {
        const std::string text = normalisecode(codefield->text().toStdString());
        const auto decoded = text.empty() ? std::nullopt : decodecode(text);
        if (!decoded) {
            showmessagebox(this, "invalid code entered", "error", mb_ok);
            return;
        }
        code = *decoded;
        code.code = text;
    }
    for (const tcheat& other : others)
        if (&other != editing && other.code == code.code) {
            showmessagebox(this, "cheat already exists", "error", mb_ok);
            return;
        }
    entered = code;
    QDialog::accept();
}

} // namespace yub
