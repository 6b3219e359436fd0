#include "ui/settingsbinding.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QVariant>
#include <set>

namespace yub {

namespace {

struct tprefix {
    const char* text;
    tsettingtype type;
};
// Longest first, so "ComboStr" is not read as "Combo" + "Str...".
constexpr tprefix prefixes[] = {
    {"ComboStr", tsettingtype::string}, {"ComboInt", tsettingtype::integer}, {"Check", tsettingtype::boolean},
    {"Edit", tsettingtype::string},     {"Track", tsettingtype::integer},
};

bool fits(QWidget* w, const char* prefix) {
    const QString p = prefix;
    if (p == "Check") return qobject_cast<QCheckBox*>(w);
    if (p == "Edit") return qobject_cast<QLineEdit*>(w);
    if (p == "Track") return qobject_cast<QSlider*>(w);
    return qobject_cast<QComboBox*>(w);
}

} // namespace

tsettingsbinding::tsettingsbinding(QWidget* root) {
    std::set<const tsettingentry*> taken;
    std::vector<QRadioButton*> radios;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (auto* r = qobject_cast<QRadioButton*>(w); r && name.startsWith("Radio", Qt::CaseInsensitive)) {
            radios.push_back(r);
            continue;
        }
        for (const tprefix& p : prefixes) {
            if (!name.startsWith(p.text, Qt::CaseInsensitive) || !fits(w, p.text)) continue;
            const tsettingentry* e = findsetting(name.mid(int(std::strlen(p.text))).toStdString());
            if (e && e->type == p.type) {
                controls.push_back({w, e, 0});
                taken.insert(e);
                if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setMaxLength(int(maxsettinglength));
            } else {
                unmatched << name;
            }
            break;
        }
    }
    for (QRadioButton* r : radios) {
        const QString name = r->objectName();
        const QChar digit = name.back();
        const tsettingentry* e = findsetting(name.mid(5, name.size() - 6).toStdString());
        if (!digit.isDigit() || !e || e->type != tsettingtype::integer || taken.count(e)) {
            unmatched << name;
            continue;
        }
        const QVariant tag = r->property("tag");
        controls.push_back({r, e, tag.isValid() ? tag.toInt() : digit.digitValue()});
    }
}

void tsettingsbinding::show(const tsettings& s) const {
    tsettings& m = const_cast<tsettings&>(s); // the accessors only hand out addresses
    for (const tbound& b : controls) {
        if (auto* c = qobject_cast<QCheckBox*>(b.control))
            c->setChecked(settingboolean(m, *b.entry));
        else if (auto* e = qobject_cast<QLineEdit*>(b.control))
            e->setText(QString::fromStdString(settingstring(m, *b.entry)));
        else if (auto* t = qobject_cast<QSlider*>(b.control))
            t->setValue(settinginteger(m, *b.entry));
        else if (auto* r = qobject_cast<QRadioButton*>(b.control))
            r->setChecked(settinginteger(m, *b.entry) == b.tag);
        else if (auto* c = qobject_cast<QComboBox*>(b.control)) {
            if (b.entry->type == tsettingtype::integer)
                c->setCurrentIndex(settinginteger(m, *b.entry));
            else
                c->setCurrentIndex(
                    c->findText(QString::fromStdString(settingstring(m, *b.entry)), Qt::MatchFixedString));
        }
    }
}

void tsettingsbinding::apply(tsettings& s) const {
    for (const tbound& b : controls) {
        if (auto* c = qobject_cast<QCheckBox*>(b.control))
            settingboolean(s, *b.entry) = c->isChecked();
        else if (auto* e = qobject_cast<QLineEdit*>(b.control))
            setsetting(s, *b.entry, e->text().toStdString());
        else if (auto* t = qobject_cast<QSlider*>(b.control))
            settinginteger(s, *b.entry) = t->value();
        else if (auto* r = qobject_cast<QRadioButton*>(b.control)) {
            if (r->isChecked()) settinginteger(s, *b.entry) = b.tag;
        } else if (auto* c = qobject_cast<QComboBox*>(b.control)) {
            if (b.entry->type == tsettingtype::integer) {
                if (c->currentIndex() >= 0) settinginteger(s, *b.entry) = c->currentIndex();
            } else if (c->currentIndex() >= 0) {
                setsetting(s, *b.entry, c->currentText().toStdString());
            }
        }
    }
    copymirrors(s);
}

} // namespace yub
