/*
 * Keeps each control's translation context and English source as dynamic properties on the control
 * itself, so no separate registry is needed. Remember stores the context under "trContext" and the
 * source under "tr_" plus a role name (text, tip, placeholder or tab), then applies it at once.
 * Retranslate later walks a root and all its descendants and applies each again with the current
 * translator. Apply sends each role to the setter that fits the control's class and skips controls
 * that carry no context.
 */
#include "ui/Retranslate.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>

namespace {

// One property per control, so all roles of a control share one context; each Remember call
// overwrites it with the latest.
constexpr char ContextProperty[] = "trContext";

// Qt looks the captions of the standard buttons (OK, Cancel, ...) up in this context, and the
// program installs no translations of Qt's own: the window texts carry the ones we use.
[[maybe_unused]] constexpr const char *StandardButtonTexts[] = {
    QT_TRANSLATE_NOOP("QPlatformTheme", "OK"),    QT_TRANSLATE_NOOP("QPlatformTheme", "Cancel"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "Close"), QT_TRANSLATE_NOOP("QPlatformTheme", "&Yes"),
    QT_TRANSLATE_NOOP("QPlatformTheme", "&No"),   QT_TRANSLATE_NOOP("QPlatformTheme", "Retry"),
};

// For example, role "tip" gives the property name "tr_tip".
QByteArray RoleProperty(const char *role) { return QByteArray("tr_") + role; }

QString Translated(const QObject &control, const char *role)
{
    // An unset property is an invalid QVariant whose byte array is null, so a missing role yields
    // an empty string instead of a lookup.
    const QByteArray source = control.property(RoleProperty(role)).toByteArray();
    if (source.isNull())
        return {};
    // When the installed translators have no entry, translate returns the source itself, so
    // English shows by default.
    return QCoreApplication::translate(control.property(ContextProperty).toByteArray().constData(), source.constData());
}

// Tests only that Remember stored this role, whatever its value.
bool Has(const QObject &control, const char *role) { return control.property(RoleProperty(role)).isValid(); }

void SetText(QObject &control, const QString &text)
{
    // QCheckBox is a QAbstractButton and so takes the first branch; controls of any other class
    // are left unchanged.
    if (auto *button = qobject_cast<QAbstractButton *>(&control))
        button->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(&control))
        label->setText(text);
    else if (auto *box = qobject_cast<QGroupBox *>(&control))
        box->setTitle(text);
    else if (auto *menu = qobject_cast<QMenu *>(&control))
        menu->setTitle(text);
    else if (auto *action = qobject_cast<QAction *>(&control))
        action->setText(text);
}

void SetTip(QObject &control, const QString &text)
{
    // Any widget takes a tip, including ones with no caption setter, such as a whole bar.
    if (auto *widget = qobject_cast<QWidget *>(&control))
        widget->setToolTip(text);
    else if (auto *action = qobject_cast<QAction *>(&control))
        action->setToolTip(text);
}

// The page control that shows page, if any: the page sits in its stack.
void SetTab(QWidget &page, const QString &text)
{
    // The page's direct parent is the tab widget's internal stack, so the walk goes up to the
    // nearest QTabWidget ancestor.
    for (QWidget *w = page.parentWidget(); w; w = w->parentWidget())
        if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            const int index = tabs->indexOf(&page);
            if (index >= 0)
                tabs->setTabText(index, text);
            // Stops at the first tab widget found, even when the page is not among its pages.
            return;
        }
}

void Apply(QObject &control)
{
    // Most children met in Retranslate's walk were never passed to Remember and end here.
    if (!control.property(ContextProperty).isValid())
        return;
    if (Has(control, "text"))
        SetText(control, Translated(control, "text"));
    if (Has(control, "tip"))
        SetTip(control, Translated(control, "tip"));
    // Line edits and text edits alike.
    if (Has(control, "placeholder"))
        control.setProperty("placeholderText", Translated(control, "placeholder"));
    // While the page is not yet among the control's pages, indexOf gives -1 and nothing is set;
    // AddTab then supplies the first caption.
    if (Has(control, "tab"))
        if (auto *page = qobject_cast<QWidget *>(&control))
            SetTab(*page, Translated(control, "tab"));
}

} // namespace

namespace RetranslateDetail {

void Remember(QObject *control, const char *role, const char *context, const char *source)
{
    // Context and source are copied into byte arrays, so the caller's strings need not outlive
    // this call.
    control->setProperty(ContextProperty, QByteArray(context));
    control->setProperty(RoleProperty(role), QByteArray(source));
    Apply(*control);
}

// Reads the caption that Remember has just stored and translated.
int AddTab(QTabWidget *tabs, QWidget *page) { return tabs->addTab(page, Translated(*page, "tab")); }

} // namespace RetranslateDetail

void Retranslate(QObject &root)
{
    Apply(root);
    // findChildren searches recursively by default, so grandchildren and deeper descendants are
    // applied as well.
    for (QObject *child : root.findChildren<QObject *>())
        Apply(*child);
}
