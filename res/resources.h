#pragma once
// The program's resources: dialog templates 100 (About), 102 (login) and 129 (workspace),
// icon 130 and string 101.
#include "ui/template.h"
#include <QIcon>
#include <QString>

namespace res {

inline constexpr int IDD_ABOUTBOX = 100, IDD_LOGIN = 102, IDD_WORKSPACE = 129, IDR_MAINFRAME = 130,
                     IDS_ABOUTBOX = 101;

// The template with this id; throws std::out_of_range for any other id.
const ui::DialogTemplate& dialog(int id);
// Icon 130: the program's icon, 128 x 128.
QIcon icon130();
// String 101: the About item of the login dialog's system menu.
QString string101();

} // namespace res
