/*
 * Builds the About box from its dialog resource and icon.
 */
#include "login/about_dialog.h"
#include "res/resources.h"

CAboutDlg::CAboutDlg(QWidget* parent) : ui::Dialog(res::dialog(res::IDD_ABOUTBOX), parent) {
    SetIcon(res::icon130());
}
