#pragma once
#include "ui/dialog.h"

// The About box, from the login dialog's system menu.
class CAboutDlg : public ui::Dialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
