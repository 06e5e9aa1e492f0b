// Loading the parameter row into the process-wide strings.
#include "login/parameters.h"
#include "data/schema.h"
#include "login/login_dialog.h"
#include "ui/message_box.h"

QString g_strUserName;
QString g_strProgramName;
QString g_strContentOf1;
QString g_strContentOf2;
QString g_strContentOf3;
QString g_strFormula;
QString g_strPercentage;
QString g_strDisplayParameter;

namespace {
// The columns in the order they are written and read, with the defaults of a new row.
struct Column {
    const char* name;
    const char* defaultValue;
};
constexpr Column kColumns[] = {
    {schema::params::Display_parameter, "0"},   {schema::params::Display_formula, "无"},
    {schema::params::Content_of_1, "基本信息"}, {schema::params::Content_of_2, "优点"},
    {schema::params::Content_of_3, "缺点"},     {schema::params::Formula, "无"},
    {schema::params::Percentage, "0"},          {schema::params::Program_name, "Hollowick"},
};
enum {
    DisplayParameter,
    DisplayFormula,
    ContentOf1,
    ContentOf2,
    ContentOf3,
    Formula,
    Percentage,
    ProgramName,
    ColumnCount
};
} // namespace

void CLoginDlg::LoadParameters() {
    QString values[ColumnCount];
    try {
        if (m_pRsParams->BOF()) {
            m_pRsParams->AddNew();
            for (const Column& column : kColumns)
                m_pRsParams->PutCollect(schema::name(column.name),
                                        QString::fromUtf8(column.defaultValue));
            m_pRsParams->Update();
        } else {
            m_pRsParams->MoveFirst();
        }
        // Every row is read; the last one wins, and its NULL columns keep the row before's value.
        while (!m_pRsParams->IsEOF()) {
            for (int i = 0; i < ColumnCount; ++i) {
                if (const FieldValue v = m_pRsParams->GetCollect(schema::name(kColumns[i].name)))
                    values[i] = *v;
            }
            g_strDisplayParameter = values[DisplayParameter];
            g_strContentOf1 = values[ContentOf1];
            g_strContentOf2 = values[ContentOf2];
            g_strContentOf3 = values[ContentOf3];
            g_strFormula = values[Formula];
            g_strPercentage = values[Percentage];
            g_strProgramName = values[ProgramName];
            m_pRsParams->MoveNext();
        }
    } catch (const ComError& e) {
        ui::AfxMessageBox(e.message());
    }
}
