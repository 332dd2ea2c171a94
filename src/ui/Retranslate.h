#pragma once

#include <QObject>

class QTabWidget;
class QWidget;

// Window texts in the interface language. A control whose text is set through these helpers keeps
// its English source and translation context, so that Retranslate can set the text anew when the
// installed translator changes (QEvent::LanguageChange). The sources are marked with QT_TR_NOOP
// in the owner's member functions, which gives them the owner's class as their context; Owner
// names that class again: TrText<TfmMain>(button, QT_TR_NOOP("Send")).

namespace RetranslateDetail {
void Remember(QObject *control, const char *role, const char *context, const char *source);
int AddTab(QTabWidget *tabs, QWidget *page);
} // namespace RetranslateDetail

// The caption of a button, label, check box, group box, action or menu.
template <class Owner, class W> W *TrText(W *control, const char *source)
{
    RetranslateDetail::Remember(control, "text", Owner::staticMetaObject.className(), source);
    return control;
}

// The hint (tool tip) of a control.
template <class Owner, class W> W *TrTip(W *control, const char *source)
{
    RetranslateDetail::Remember(control, "tip", Owner::staticMetaObject.className(), source);
    return control;
}

// The grey text of an empty line or text edit.
template <class Owner, class W> W *TrPlaceholder(W *control, const char *source)
{
    RetranslateDetail::Remember(control, "placeholder", Owner::staticMetaObject.className(), source);
    return control;
}

// Adds a page to a page control under a translated caption; returns the page's index.
template <class Owner> int TrTab(QTabWidget *tabs, QWidget *page, const char *source)
{
    RetranslateDetail::Remember(page, "tab", Owner::staticMetaObject.className(), source);
    return RetranslateDetail::AddTab(tabs, page);
}

// Sets every remembered text under root (root included) in the current language.
void Retranslate(QObject &root);
