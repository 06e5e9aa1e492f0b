/*
 * Hands out the program's dialogs, its icon and a menu text from constants built into the code.
 * Each dialog is an array of rows that give a control's id, kind, text, position, size and flags,
 * and a template ties that array to a window's size, font and frame. dialog() picks the template
 * by id, and its first call also registers the icon under the name that the icon rows carry as
 * their text. A new dialog needs an array, a template and a case in dialog().
 */
#include "res/resources.h"
#include <QImage>
#include <QPixmap>
#include <stdexcept>
#include <string>

namespace res {

namespace {

using ui::ControlTemplate;
using ui::IDC_STATIC;
using K = ui::Kind;

// The Tab key passes over a control whose flags lack this bit, as it does the labels and group
// boxes, so a new input row needs it.
constexpr unsigned Tab = ui::TabStop;
// Brings no tab stop of its own, which is why the edit rows write AutoH | Tab.
constexpr unsigned AutoH = ui::AutoHScroll;
// Already holds Tab, so rows with FlatEdge do not add it. Buttons that are flat but have no edge,
// such as RunQuery, write ui::Flat | Tab instead.
constexpr unsigned FlatEdge = ui::Flat | ui::StaticEdge | Tab;
// Shared by the workspace's four list views, so a change here reaches them all. The login's user
// list is a ListBox with flags of its own.
constexpr unsigned ListViewStyle = ui::Report | ui::SortAscending | Tab;

// ---- 100: About box ----
constexpr ControlTemplate kAbout[] = {
    {IDC_STATIC, K::Icon, "130", 11, 17, 20, 20, 0},
    {IDC_STATIC, K::Static, "Tandemry 1.0 版", 40, 10, 119, 8, ui::NoPrefix},
    {IDC_STATIC, K::Static, "© 2026 Tandemry", 40, 25, 119, 8, ui::NoPrefix},
    {idc::Ok, K::DefPushButton, "确定", 178, 7, 50, 14, Tab},
};

// ---- 102: login ----
constexpr ControlTemplate kLogin[] = {
    {idc::UserList, K::ListBox, "", 6, 6, 150, 100,
     ui::Border | ui::Notify | ui::NoIntegralHeight | ui::VScroll | ui::HScroll | Tab},
    {IDC_STATIC, K::Static, "用户名：", 158, 16, 33, 8, 0},
    {idc::UserName, K::Edit, "", 193, 12, 100, 15,
     ui::MultiLine | AutoH | ui::Border | ui::StaticEdge | Tab},
    {IDC_STATIC, K::Static, "口  令：", 158, 44, 33, 8, 0},
    {idc::Password, K::Edit, "", 193, 40, 100, 15,
     ui::Password | AutoH | ui::Border | ui::StaticEdge | Tab},
    {idc::Login, K::PushButton, "确定", 187, 90, 50, 14, ui::Flat | Tab},
    {idc::Close, K::PushButton, "关闭", 241, 90, 50, 14, ui::Flat | Tab},
    {idc::ReadUsers, K::PushButton, "读取", 7, 109, 25, 14, Tab},
    {idc::Register, K::PushButton, "注册", 31, 109, 27, 14, Tab},
    {idc::LoginReadParameters, K::PushButton, "读取参数", 64, 109, 24, 14, Tab},
    {idc::LoginFooter, K::Static, "Tandemry 评估记事本", 108, 115, 185, 8, ui::Center},
    {idc::EarlyWork, K::Static, "-=早期作品=-", 193, 68, 100, 10, ui::Center | ui::StaticEdge},
};

// ---- 129: workspace ----
constexpr ControlTemplate kWorkspace[] = {
    // query area
    {IDC_STATIC, K::GroupBox, "查询区", 0, 7, 356, 30, 0},
    {idc::Query, K::Edit, "", 6, 17, 65, 14, AutoH | ui::StaticEdge | Tab},
    {idc::RunQuery, K::PushButton, "确定", 72, 17, 25, 14, ui::Flat | Tab},
    {idc::HideInput, K::CheckBox, "是否隐藏输入框", 100, 20, 204, 10, Tab},
    {idc::DeleteOrphanContents, K::PushButton, "删除2", 214, 7, 31, 14, Tab},
    {idc::DeleteOrphanScores, K::PushButton, "删除", 246, 7, 30, 14, Tab},
    {idc::PersonTag, K::Static, "标识：${H1}", 308, 13, 43, 8, 0},
    {idc::PersonCount, K::Static, "总行数：0", 308, 25, 45, 10, ui::Live},
    // edit area
    {IDC_STATIC, K::GroupBox, "编辑区", 0, 38, 356, 80, 0},
    {idc::NumberLabel, K::Static, "编号：", 6, 51, 23, 8, 0},
    {idc::Number, K::Edit, "", 30, 48, 55, 14, AutoH | Tab},
    {idc::NameLabel, K::Static, "名称：", 6, 67, 23, 8, 0},
    {idc::Name, K::Edit, "", 30, 63, 55, 14, AutoH | Tab},
    {idc::AddPerson, K::PushButton, "添加", 6, 80, 35, 14, FlatEdge},
    {idc::ModifyPerson, K::PushButton, "修改", 50, 80, 35, 14, FlatEdge},
    {idc::PersonHint, K::Static, "注意：双击列表某行可删除内容。--------->", 7, 98, 77, 17, 0},
    {idc::PersonList, K::ListView, "", 91, 46, 260, 65, ListViewStyle},
    // basic information
    {idc::BasicInfoGroup, K::GroupBox, "基本信息", 0, 119, 115, 170, 0},
    {idc::TitleLabel, K::Static, "标题：", 6, 131, 23, 8, 0},
    {idc::Title, K::Edit, "", 31, 128, 55, 14, AutoH | Tab},
    {idc::ContentLabel, K::Static, "内容：", 6, 145, 23, 8, 0},
    {idc::Content, K::Edit, "", 31, 143, 55, 14, AutoH | Tab},
    {idc::AddBasicInfo, K::PushButton, "添加", 86, 128, 26, 14, FlatEdge},
    {idc::ModifyBasicInfo, K::PushButton, "修改", 86, 143, 26, 14, FlatEdge},
    {idc::BasicInfoList, K::ListView, "", 6, 160, 105, 100, ListViewStyle},
    {idc::BasicInfoTag, K::Static, "标识：${H2}", 6, 266, 45, 8, 0},
    {idc::BasicInfoCount, K::Static, "总行数：0", 6, 276, 100, 8, ui::Live},
    // strengths
    {idc::StrengthsGroup, K::GroupBox, "优点", 120, 119, 115, 170, 0},
    {idc::StrengthContentLabel, K::Static, "内容：", 123, 131, 23, 8, 0},
    {idc::StrengthContent, K::Edit, "", 146, 128, 60, 14, AutoH | Tab},
    {idc::StrengthScoreLabel, K::Static, "评分：", 123, 145, 23, 8, 0},
    {idc::StrengthScore, K::Edit, "", 146, 143, 60, 14, AutoH | Tab},
    {idc::AddStrength, K::PushButton, "添加", 207, 128, 26, 14, FlatEdge},
    {idc::ModifyStrength, K::PushButton, "修改", 207, 143, 26, 14, FlatEdge},
    {idc::StrengthList, K::ListView, "", 126, 160, 105, 100, ListViewStyle},
    {idc::StrengthTag, K::Static, "标识：${H3}      ${F1}", 123, 266, 87, 8, 0},
    {idc::StrengthCount, K::Static, "总行数：0        总评分：0", 123, 276, 100, 8, ui::Live},
    // weaknesses
    {idc::WeaknessesGroup, K::GroupBox, "缺点", 241, 119, 115, 170, 0},
    {idc::WeaknessContentLabel, K::Static, "内容：", 244, 131, 23, 8, 0},
    {idc::WeaknessContent, K::Edit, "", 268, 128, 60, 14, AutoH | Tab},
    {idc::WeaknessScoreLabel, K::Static, "评分：", 244, 145, 23, 8, 0},
    {idc::WeaknessScore, K::Edit, "", 268, 143, 60, 14, AutoH | Tab},
    {idc::AddWeakness, K::PushButton, "添加", 328, 128, 26, 14, FlatEdge},
    {idc::ModifyWeakness, K::PushButton, "修改", 328, 143, 26, 14, FlatEdge},
    {idc::WeaknessList, K::ListView, "", 246, 160, 105, 100, ListViewStyle},
    {idc::WeaknessTag, K::Static, "标识:${H4}     ${F2}", 249, 266, 80, 8, 0},
    {idc::WeaknessCount, K::Static, "总行数：        总评分：", 249, 276, 100, 8, ui::Live},
    // formula area and bottom bar
    {IDC_STATIC, K::Static, "公式编辑：", 6, 294, 38, 8, 0},
    {idc::Formula, K::Edit, "", 45, 292, 230, 14, AutoH | Tab},
    {idc::FinalScore, K::Static, "最终得分：", 276, 294, 80, 8, ui::Live},
    {IDC_STATIC, K::Static, "显示公式：", 6, 310, 37, 8, 0},
    {idc::FormulaDisplay, K::Static, "", 45, 309, 230, 10, ui::StaticEdge | ui::Live},
    {idc::Percentage, K::Static, "百分比：", 284, 310, 72, 8, ui::Live},
    {idc::HelpIcon, K::Icon, "130", 5, 323, 20, 20, ui::ClientEdge},
    {idc::Clock, K::Static, "Static", 32, 327, 150, 20, 0},
    {idc::ShowPercentage, K::CheckBox, "是否显示百分比", 185, 326, 64, 10, Tab},
    {idc::Compute, K::PushButton, "开始计算", 249, 323, 33, 16, FlatEdge},
    {idc::Export, K::PushButton, "导出资料", 286, 323, 33, 16, FlatEdge},
    {idc::Exit, K::PushButton, "退出", 323, 323, 33, 16, FlatEdge},
    {idc::PlainFormula, K::Static, "Static", 183, 336, 173, 8, 0},
    {idc::ReadPersons, K::PushButton, "读取1", 31, 330, 23, 14, Tab},
    {idc::ReadBasicInfo, K::PushButton, "读取2", 55, 330, 22, 14, Tab},
    {idc::ReadStrengths, K::PushButton, "读取3", 77, 330, 21, 14, Tab},
    {idc::ReplacePlaceholders, K::PushButton, "替换", 102, 330, 21, 14, Tab},
    {idc::ReadWeaknesses, K::PushButton, "读取4", 123, 330, 22, 14, Tab},
    {idc::ReadParameters, K::PushButton, "读取参数", 148, 330, 18, 14, Tab},
    {idc::Cancel, K::PushButton, "取消", 169, 330, 17, 14, Tab},
    // A row added below the original layout for the windows that open from the workspace.
    {idc::ImportRoster, K::PushButton, "导入名单(&I)", 212, 345, 70, 14, FlatEdge},
    {idc::Overview, K::PushButton, "人员总览(&O)", 286, 345, 70, 14, FlatEdge},
};

// The spoken names of the focusable controls that no label beside them names and that lie in no
// group box whose caption could name them (ui/accessibility.h).
constexpr ui::ControlName kLoginNames[] = {{idc::UserList, "用户列表"}};
// The person list lies inside the box 编辑区 (from 0, 38, size 356 x 80), but that caption speaks of
// editing, not of persons, so the list is named here. The other three lists sit in boxes captioned
// by what they hold: 基本信息, 优点 and 缺点.
constexpr ui::ControlName kWorkspaceNames[] = {{idc::PersonList, "人员列表"}};

// Gives no names: the one control here with a tab stop is the button, which carries its own text.
// The rows must stay within cx and cy; the button ends at 178 + 50 = 228 of 235.
constexpr ui::DialogTemplate kAboutBox{.id = IDD_ABOUTBOX,
                                       .cx = 235,
                                       .cy = 55,
                                       .font = "宋体",
                                       .pointSize = 9,
                                       .caption = "关于 Tandemry",
                                       .systemMenu = true,
                                       .taskbar = false,
                                       .modalFrame = true,
                                       .controls = kAbout};
// The one template with a taskbar entry and without a modal frame; the other two have these the
// other way round.
constexpr ui::DialogTemplate kLoginBox{.id = IDD_LOGIN,
                                       .cx = 300,
                                       .cy = 130,
                                       .font = "宋体",
                                       .pointSize = 9,
                                       .caption = "Tandemry",
                                       .systemMenu = true,
                                       .taskbar = true,
                                       .modalFrame = false,
                                       .controls = kLogin,
                                       .names = kLoginNames};
// No caption: the workspace sets it when it starts.
constexpr ui::DialogTemplate kWorkspaceBox{.id = IDD_WORKSPACE,
                                           .cx = 363,
                                           .cy = 363,
                                           .font = "宋体",
                                           .pointSize = 10,
                                           .caption = "",
                                           .systemMenu = true,
                                           .taskbar = false,
                                           .modalFrame = true,
                                           .controls = kWorkspace,
                                           .names = kWorkspaceNames};

} // namespace

// Declared by hand, so it must match the definition in icon.cpp. It has to stand in res but
// outside the unnamed namespace: in there it would name a separate function local to this file,
// which nothing defines.
QImage drawIcon130(); // icon.cpp

// The reference is to a constant that lives as long as the program, so callers may keep it. The
// static below is initialised once, on the first call, even when several threads arrive together;
// the registration comes before the id is looked at.
const ui::DialogTemplate& dialog(int id) {
    // Dialogs look their icons up by name when they are built, which is always after this.
    static const bool iconsRegistered = [] {
        // The key is the number as text, "130", the same text the icon rows of the About box and
        // the workspace hold; if one changes, the other must follow. What is passed is the
        // function icon130, not a finished icon.
        ui::registerIcon(QString::number(IDR_MAINFRAME), icon130);
        return true;
    }();
    (void)iconsRegistered;
    switch (id) {
    case IDD_ABOUTBOX:
        return kAboutBox;
    case IDD_LOGIN:
        return kLoginBox;
    case IDD_WORKSPACE:
        return kWorkspaceBox;
    default:
        // An id without a case ends here, also one that names another resource: dialog(130) throws
        // "no dialog template 130".
        throw std::out_of_range("no dialog template " + std::to_string(id));
    }
}

QIcon icon130() {
    // The image is drawn on the first call and kept, so later calls skip the painting and only
    // convert it.
    static const QImage image = drawIcon130();
    // A QPixmap needs a running QGuiApplication, so icon130() must not be called before that
    // exists, for instance from the initialiser of a global.
    return QIcon(QPixmap::fromImage(image));
}

// The & marks A as the item's access key and is not meant to be seen, so the text suits a menu but
// not a plain title.
QString string101() {
    return QStringLiteral("关于 Tandemry(&A)...");
}

} // namespace res
