#pragma once
// The program's resources: dialog templates 100 (About), 102 (login) and 129 (workspace),
// icon 130 and string 101.
#include "ui/template.h"
#include <QIcon>
#include <QString>

namespace res {

inline constexpr int IDD_ABOUTBOX = 100, IDD_LOGIN = 102, IDD_WORKSPACE = 129, IDR_MAINFRAME = 130,
                     IDS_ABOUTBOX = 101;
// The About item of the login dialog's system menu.
inline constexpr int IDM_ABOUTBOX = 16;

// The template with this id; throws std::out_of_range for any other id.
const ui::DialogTemplate& dialog(int id);
// Icon 130: the program's icon, 128 x 128.
QIcon icon130();
// String 101: the About item of the login dialog's system menu.
QString string101();

} // namespace res

// Control ids of the templates; controls without an id are ui::IDC_STATIC.
namespace idc {
enum : int {
    // About box (dialog 100)
    Ok = ui::IDOK,

    // login (dialog 102)
    UserList = 1001,
    ReadUsers = 1002,
    Close = 1003,
    UserName = 1004,
    Password = 1005,
    Register = 1006,
    Login = 1007,
    LoginReadParameters = 1041,
    LoginFooter = 1069,
    EarlyWork = 1070,

    // workspace (dialog 129)
    Cancel = ui::IDCANCEL,
    Query = 1008,
    RunQuery = 1009,
    PersonList = 1011,
    Number = 1012,
    Name = 1013,
    AddPerson = 1014,
    ReadPersons = 1015,
    ModifyPerson = 1016,
    PersonHint = 1017,
    Title = 1018,
    Content = 1019,
    BasicInfoList = 1020,
    BasicInfoGroup = 1021,
    ReadBasicInfo = 1022,
    AddBasicInfo = 1023,
    ModifyBasicInfo = 1024,
    StrengthsGroup = 1025,
    WeaknessesGroup = 1026,
    StrengthContent = 1027,
    StrengthScore = 1028,
    StrengthList = 1029,
    AddStrength = 1030,
    ModifyStrength = 1031,
    ReadStrengths = 1032,
    WeaknessContent = 1033,
    WeaknessScore = 1034,
    AddWeakness = 1035,
    ModifyWeakness = 1036,
    WeaknessList = 1037,
    ReadWeaknesses = 1038,
    HideInput = 1039,
    ReadParameters = 1040,
    NumberLabel = 1042,
    NameLabel = 1043,
    BasicInfoCount = 1044,
    StrengthCount = 1045,
    WeaknessCount = 1046,
    PersonCount = 1047,
    Formula = 1048,
    PersonTag = 1049,
    BasicInfoTag = 1050,
    StrengthTag = 1051,
    WeaknessTag = 1052,
    FinalScore = 1053,
    Compute = 1054,
    ShowPercentage = 1055,
    Percentage = 1056,
    FormulaDisplay = 1057,
    ReplacePlaceholders = 1058,
    PlainFormula = 1059,
    TitleLabel = 1060,
    ContentLabel = 1061,
    StrengthContentLabel = 1062,
    StrengthScoreLabel = 1063,
    WeaknessContentLabel = 1064,
    WeaknessScoreLabel = 1065,
    Export = 1066,
    Exit = 1067,
    HelpIcon = 1068,
    Clock = 1071,
    DeleteOrphanScores = 1072,
    DeleteOrphanContents = 1073,
    Overview = 1074,
    ImportRoster = 1075,
};
} // namespace idc
