// The main form's module: form definition, start-up, close, and the handlers that
// hand over to the order grid.
#include "unit1.h"

#include "errorbox.h"
#include "gridsetup.h"
#include "itempicker.h"
#include "launch.h"
#include "rowdeletion.h"
#include "rowtotal.h"
#include "workbooksource.h"

#include <QFile>
#include <QFont>

TForm1 *Form1 = nullptr;
QString ExeDir;
AutomationObject ExcelApp;
AutomationObject Sheet;
std::int32_t LastRow = 0;

namespace {

QString s_programPathForTesting;

QFont designFont(const QStringList &families, int pixelSize)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::AnyStyle);
    return font;
}

} // namespace

TForm1::TForm1(QWidget *parent) : TForm(parent)
{
    setWindowTitle(QStringLiteral("Form1"));
    // 687 x 296 with the frame; the client area is what Qt sizes.
    setGeometry(4, 76, 687 - 8, 296 - 27);
    const QFont formFont = designFont(
        {QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}, 11);
    const QFont gridFont = designFont(
        {QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")}, 16);
    // The controls draw in the grid's font only. They are made while the form
    // holds it too, so that Qt's measuring them as they are made loads no other
    // face; the form takes its own font once they have theirs.
    setFont(gridFont);

    ComboBox1 = new TComboBox(this, csDropDownList);
    ComboBox1->setGeometry(16, 72, 145, 27);
    ComboBox1->setDropDownCount(20);
    ComboBox1->setItemHeight(19);
    ComboBox1->setFont(gridFont);
    ComboBox1->OnChange = [this](TObject *Sender) { ComboBox1Change(Sender); };
    ComboBox1->OnExit = [this](TObject *Sender) { ComboBox1Exit(Sender); };

    StringGrid1 = new TStringGrid(this);
    StringGrid1->setGeometry(16, 16, 630, 209);
    StringGrid1->setColCount(4);
    StringGrid1->setRowCount(2);
    StringGrid1->setOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goColSizing |
                            goRowSizing | goColMoving | goEditing);
    StringGrid1->setFont(gridFont);
    StringGrid1->OnKeyDown = [this](TObject *Sender, quint16 &Key, TShiftState Shift) {
        StringGrid1KeyDown(Sender, Key, Shift);
    };

    setFont(formFont);
    setTabOrder(ComboBox1, StringGrid1);

    // For screen readers only: nothing the window shows changes.
    setAccessibleName(QStringLiteral("Ordergrid"));
    setAccessibleDescription(QStringLiteral("Prices an order line by line from the items of the price list"));
    StringGrid1->setAccessibleName(QStringLiteral("Order"));
    StringGrid1->setAccessibleDescription(
        QStringLiteral("One row per order line: name, price, percent and total. In a Name cell the item picker "
                       "opens; Delete removes the current row."));
    ComboBox1->setAccessibleName(QStringLiteral("Item"));
    ComboBox1->setAccessibleDescription(QStringLiteral(
        "The items of the price list. Choosing one fills the row's name, price, percent and total."));

    OnCreate = [this](TObject *Sender) { FormCreate(Sender); };
    OnClose = [this](TObject *Sender, TCloseAction &Action) { FormClose(Sender, Action); };
}

void TForm1::FormCreate(TObject *)
{
    ExeDir = ProgramDirectory(ProgramFilePath());
    StringGrid1->setCells(0, 0, QStringLiteral("Name"));
    StringGrid1->setCells(1, 0, QStringLiteral("Price"));
    StringGrid1->setCells(2, 0, QStringLiteral("Procent (%)"));
    StringGrid1->setCells(3, 0, QStringLiteral("Total"));
    ExcelApp = workbook::startApplication();
    workbook::openWorkbook(ExcelApp, WorkbookPath(ExeDir));
    workbook::activateFirstWorkbook(ExcelApp);
    Sheet = workbook::firstSheet(ExcelApp);
    LastRow = workbook::lastUsedRow(Sheet);
    PrepareGrid(StringGrid1, ComboBox1, {320, 100, 100, 100}, LastRow, Sheet);
}

void TForm1::FormClose(TObject *, TCloseAction &)
{
    // When start-up never opened workbook 1 there is nothing to close: the error is
    // shown, and the window still closes instead of refusing every attempt.
    runHandler([] { workbook::closeFirstWorkbook(ExcelApp); });
    ExcelApp.clear();
}

void TForm1::PrepareGrid(TStringGrid *Grid, TComboBox *Picker, const QList<int> &ColWidths, int ItemCount,
                         AutomationObject Sheet)
{
    grid::PrepareGrid(Grid, Picker, ColWidths, ItemCount, std::move(Sheet),
                      [this](TObject *Sender, int ACol, int ARow, bool &CanSelect) {
                          GridSelectCell(Sender, ACol, ARow, CanSelect);
                      });
}

void TForm1::GridSelectCell(TObject *Sender, int ACol, int ARow, bool &CanSelect)
{
    grid::GridSelectCell(Sender, ACol, ARow, CanSelect);
}

void TForm1::ComboBox1Change(TObject *) { grid::PickerChange(ComboBox1, StringGrid1, Sheet); }

void TForm1::ComboBox1Exit(TObject *)
{
    grid::PickerExit(ComboBox1, StringGrid1, Sheet, [this] { ComputeRowTotal(); });
}

void TForm1::ComputeRowTotal() { grid::ComputeRowTotal(StringGrid1); }

void TForm1::StringGrid1KeyDown(TObject *, quint16 &Key, TShiftState) { grid::DeleteRowOnKey(StringGrid1, Key); }

void ReleaseWorkbookState()
{
    ExeDir.clear();
    Sheet.clear();
    ExcelApp.clear();
    LastRow = 0;
}

// The launcher's rule, so that it reads ahead the very workbook the form opens.
QString ProgramDirectory(const QString &programPath)
{
    return QString::fromStdString(LaunchDirectory(programPath.toStdString()));
}

QString ProgramFilePath()
{
    if (!s_programPathForTesting.isEmpty())
        return s_programPathForTesting;
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

void SetProgramFilePathForTesting(const QString &path) { s_programPathForTesting = path; }

QString WorkbookPath(const QString &exeDir) { return exeDir + QLatin1Char('/') + QLatin1String(WorkbookFileName); }
