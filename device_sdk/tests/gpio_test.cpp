// GPIO family on the simulated board: per-board line tables, inputs, outputs with history,
// board-specific switches, IR-cut, direction changes and driver failures.
#include "QvDeviceSDK_Gpio.h"
#include "QvDeviceSDK_init.h"
#include "devsdk_test_util.h"
#include "qvdev_board.h"
#include "qvdev_gpio.h"
#include "qvdev_io.h"

#include <map>
#include <sstream>
#include <tuple>
#include <vector>

using namespace devsdktest;

namespace {

using GpioTest = devsdktest::GpioBoardTest;

using Levels_t = std::vector<int>;

// Expected lines per layout, written from the board documentation: {gpio, type, major, minor, dir}
// in registration order.
using LineT = std::tuple<int, int, int, int, int>;
std::vector<LineT> ExpectedLines(int layout)
{
    const int N = -1;
    struct R {
        int type, major, minor, dir;
        int g[11];
    };
    static const R rows[] = {
        {0, 0, 0, 1, {25, N, 25, N, 25, 25, 25, 26, 25, 25, 25}},
        {0, 0, 1, 1, {26, N, N, N, N, 26, 26, 25, 26, 26, 26}},
        {0, 0, 2, 1, {N, N, N, N, N, 4, 4, N, N, 4, 4}},
        {0, 0, 3, 1, {N, N, N, N, N, 5, 5, N, N, 5, 5}},
        {1, 0, 0, 0, {11, N, 11, N, 11, 11, 11, 11, 11, 11, 11}},
        {1, 0, 1, 0, {12, N, 12, N, N, 12, 12, 12, 12, 12, 12}},
        {1, 0, 2, 0, {N, N, N, N, N, N, 48, N, N, 48, 48}},
        {1, 0, 3, 0, {N, N, N, N, N, N, 49, N, N, 49, 49}},
        {9, 0, 0, 0, {N, N, N, N, N, 23, 23, 23, 24, 23, 23}},
        {9, 0, 1, 0, {N, N, N, N, N, 24, 24, 24, 23, 24, 24}},
        {4, 0, 0, 1, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
        {6, 0, 0, 0, {7, 7, 7, 7, 7, 7, 7, 7, N, 7, 7}},
        {7, 0, 0, 0, {9, 9, 9, 9, 9, 9, 9, N, 9, 9, 9}},
        {8, 0, 0, 0, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}},
        {14, 0, 0, 0, {N, 40, 40, 40, N, N, N, N, N, N, N}},
        {14, 0, 1, 0, {N, 41, 41, 41, N, N, N, N, N, N, N}},
        {14, 0, 2, 0, {N, 42, 42, N, N, N, N, N, N, N, N}},
        {17, 0, 0, 0, {N, N, N, 39, N, N, N, N, N, N, N}},
        {18, 0, 0, 0, {N, N, N, N, N, N, 17, N, N, 17, N}},
        {20, 0, 0, 0, {N, N, N, N, N, N, 18, N, N, 18, N}},
    };
    std::vector<LineT> out;
    if (layout == 8) {
        out = {{25, 0, 0, 1, 1}, {26, 0, 0, 0, 1}};
        for (const R &r : rows) {
            if (r.type != 0 && r.g[7] != N) {
                out.emplace_back(r.g[7], r.type, r.major, r.minor, r.dir);
            }
        }
        const std::vector<LineT> tail = {
            {9, 19, 0, 0, 1},    {113, 19, 0, 1, 1},  {22, 15, 0, 1, 0},  {48, 15, 2, 1, 0},  {107, 15, 0, 2, 0},
            {114, 15, 2, 2, 0},  {108, 15, 0, 4, 0},  {49, 15, 2, 4, 0},  {21, 15, 1, 1, 0},  {5, 15, 3, 1, 0},
            {60, 15, 1, 2, 0},   {59, 15, 3, 2, 0},   {111, 15, 1, 4, 0}, {4, 15, 3, 4, 0},   {112, 10, 0, 0, 0}};
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    }
    for (const R &r : rows) {
        if (r.g[layout - 1] != N) {
            out.emplace_back(r.g[layout - 1], r.type, r.major, r.minor, r.dir);
        }
    }
    return out;
}

std::vector<LineT> RegisteredLines()
{
    std::vector<LineT> out;
    std::istringstream in(BoardFile("pinctl/lines"));
    int g, t, ma, mi, d;
    while (in >> g >> t >> ma >> mi >> d) {
        out.emplace_back(g, t, ma, mi, d);
    }
    return out;
}

std::string Describe(const std::vector<LineT> &v)
{
    std::ostringstream os;
    for (const LineT &l : v) {
        os << "(" << std::get<0>(l) << " " << std::get<1>(l) << " " << std::get<2>(l) << "," << std::get<3>(l)
           << " " << std::get<4>(l) << ")";
    }
    return os.str();
}

}  // namespace

TEST_F(GpioTest, EveryBoardRegistersItsLayout)
{
    const std::map<int, std::pair<int, int>> in_out = {{1, {2, 2}}, {2, {0, 0}}, {3, {1, 2}}, {4, {0, 0}},
                                                       {5, {1, 1}}, {6, {4, 2}}, {7, {2, 2}}, {8, {2, 2}},
                                                       {9, {2, 2}}, {10, {4, 4}}, {11, {2, 2}}};
    for (size_t i = 0; i < QVDEV_BOARD_COUNT; ++i) {
        const qvdev_board *b = qvdev_board_at(i);
        std::string err = InChild([b, &in_out]() -> std::string {
            FreshBoard();
            QvGpioAbility *a = QV_DeviceSDK_GPIO_Init(b->code);
            if (b->gpio_layout == 0) {
                return a == nullptr ? "" : "unknown code accepted";
            }
            if (a == nullptr) {
                return "init failed";
            }
            std::ostringstream e;
            auto io = in_out.at(b->gpio_layout);
            if (a->in_num != io.first || a->out_num != io.second || a->ttl_num != 0 || a->fan_num != 0 ||
                a->key_reset_num != 1 || a->img_reset_num != 0 || a->hard_id_flag != 0 || a->hard_id_num != 0 ||
                a->board_version != b->code) {
                e << "record " << a->in_num << "," << a->out_num << "," << a->key_reset_num << ";";
            }
            std::vector<LineT> want = ExpectedLines(b->gpio_layout);
            std::vector<LineT> got = RegisteredLines();
            if (want != got) {
                e << "lines want " << Describe(want) << " got " << Describe(got);
            }
            // Outputs start low except the USB power and Bluetooth reset lines.
            for (const LineT &l : got) {
                if (std::get<4>(l) == 0) {
                    int first = (std::get<1>(l) == 8 || std::get<1>(l) == 18) ? 1 : 0;
                    if (Levels(std::get<0>(l)) != Levels_t{first}) {
                        e << "gpio " << std::get<0>(l) << " first level;";
                    }
                }
            }
            return e.str();
        });
        EXPECT_EQ(err, "") << std::hex << b->code;
    }
}

TEST_F(GpioTest, Board4004ReadsSwappedAlarmInputs)
{
    QvGpioAbility *a = QV_DeviceSDK_GPIO_Init(0x4004);
    ASSERT_NE(a, nullptr);
    const int32_t want[9] = {2, 2, 0, 0, 1, 0, 0, 0, 0x4004};
    EXPECT_EQ(memcmp(a, want, sizeof want), 0);
    EXPECT_EQ(qvboard_gpio_registered_count(), 24);
    ASSERT_EQ(qvboard_gpio_set(26, 1), 0);
    ASSERT_EQ(qvboard_gpio_set(25, 0), 0);
    EXPECT_EQ(QV_DeviceSDK_GPIO_GetIn(0), 1);
    EXPECT_EQ(QV_DeviceSDK_GPIO_GetIn(1), 0);
    EXPECT_EQ(QV_DeviceSDK_GPIO_GetIn(2), -1);
    EXPECT_EQ(QV_DeviceSDK_GPIO_GetIn(-1), -1);
}

TEST_F(GpioTest, InputSetByAnotherProcessIsRead)
{
    ASSERT_NE(QV_DeviceSDK_GPIO_Init(0x4083), nullptr);
    const char *tool = devsdktest::BoardTool();
    ASSERT_NE(tool, nullptr);
    int st = 0;
    devsdktest::Shell(std::string(tool) + " gpio set 5 1", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(QV_DeviceSDK_GPIO_GetIn(3), 1);
    devsdktest::Shell(std::string(tool) + " gpio set 5 0", &st);
    EXPECT_EQ(QV_DeviceSDK_GPIO_GetIn(3), 0);
    ASSERT_EQ(qvboard_gpio_set(10, 1), 0);
    EXPECT_EQ(QV_DeviceSDK_GPIO_GetHWReset(), 1);
}

TEST_F(GpioTest, OutputPulseShowsInHistory)
{
    ASSERT_NE(QV_DeviceSDK_GPIO_Init(0x301A), nullptr);
    EXPECT_EQ(QV_DeviceSDK_GPIO_SetOut(1, 1), 0);
    EXPECT_EQ(QV_DeviceSDK_GPIO_SetOut(1, 0), 0);
    qvboard_event ev[8];
    ASSERT_EQ(qvboard_gpio_history(12, ev, 8), 3);
    EXPECT_EQ(ev[0].value, 0);
    EXPECT_EQ(ev[1].value, 1);
    EXPECT_EQ(ev[2].value, 0);
    EXPECT_LE(std::make_pair(ev[1].sec, ev[1].nsec), std::make_pair(ev[2].sec, ev[2].nsec));
    EXPECT_EQ(qvboard_gpio_get(12), 0);
    EXPECT_EQ(QV_DeviceSDK_GPIO_SetOut(2, 1), -1);
    EXPECT_EQ(QV_DeviceSDK_GPIO_SetTTL(0, 1), -1) << "no layout has TTL lines";
}

TEST_F(GpioTest, OnlyOfferedOutputsAreReachable)
{
    ASSERT_NE(QV_DeviceSDK_GPIO_Init(0x4003), nullptr);  // layout 7: four registered, two offered
    EXPECT_EQ(QV_DeviceSDK_GPIO_SetOut(2, 1), -1);
    EXPECT_EQ(Levels(48), Levels_t{0});
    EXPECT_EQ(QV_DeviceSDK_GPIO_SetOut(1, 1), 0);
    EXPECT_EQ(QV_DeviceSDK_GPIO_SensorReset(1), 0);
    EXPECT_EQ(Levels(11), (Levels_t{0, 1}));
}

TEST_F(GpioTest, BadLevelIssuesNoRequest)
{
    ASSERT_NE(QV_DeviceSDK_GPIO_Init(0x301A), nullptr);
    EXPECT_EQ(_global_gpio_setOut_status(_GPIO_TYPE_ALARMOUT, 0, 0, 2), -1);
    EXPECT_EQ(_global_gpio_setOut_status(_GPIO_TYPE_ALARMOUT, 0, 0, -1), -1);
    EXPECT_EQ(Levels(11), Levels_t{0});
}

TEST_F(GpioTest, UsbPowerIsLeftAloneOn40C8)
{
    ASSERT_NE(QV_DeviceSDK_GPIO_Init(0x40C8), nullptr);
    EXPECT_EQ(QV_DeviceSDK_Usb_Power_Enable(0), 0);
    EXPECT_EQ(QV_DeviceSDK_Usb_Power_Enable(1), 0);
    EXPECT_EQ(Levels(8), Levels_t{1});
    EXPECT_EQ(set_usbpower_self(0), 0);
    EXPECT_EQ(set_usbpower_self(5), 0);
    EXPECT_EQ(Levels(8), (Levels_t{1, 0, 1}));
}

TEST_F(GpioTest, AudioSwitchByBoard)
{
    struct Case {
        uint32_t board;
        int on;
        Levels_t levels;  // after the initial 0
        std::vector<unsigned long> sleeps;
    } cases[] = {
        {0x4008, 1, {0, 0}, {}},
        {0x4008, 0, {0, 1}, {}},
        {0x301A, 1, {0, 1}, {}},
        {0x301A, 0, {0, 0}, {}},
        {0x3020, 1, {0, 0, 1, 0, 1}, {5000, 2, 2}},
        {0x301E, 7, {0, 0, 1, 0, 1}, {5000, 2, 2}},
    };
    for (const Case &c : cases) {
        std::string err = InChild([&c]() -> std::string {
            FreshBoard();
            g_sleeps.clear();
            if (QV_DeviceSDK_GPIO_Init(c.board) == nullptr) {
                return "init";
            }
            if (QV_DeviceSDK_Ac_Out_Enable(c.on) != 0) {
                return "result";
            }
            if (Levels(9) != c.levels) {
                return "levels";
            }
            return g_sleeps == c.sleeps ? "" : "waits";
        });
        EXPECT_EQ(err, "") << std::hex << c.board << " on=" << c.on;
    }
}

TEST_F(GpioTest, UnknownCodeFailsFreshAndZeroesCountsAfterSuccess)
{
    std::string err = InChild([]() -> std::string {
        StdoutCapture cap;
        return QV_DeviceSDK_GPIO_Init(0x1234) == nullptr ? "" : "fresh unknown code accepted";
    });
    EXPECT_EQ(err, "");
    ASSERT_NE(QV_DeviceSDK_GPIO_Init(0x301A), nullptr);
    QvGpioAbility *a = QV_DeviceSDK_GPIO_Init(0x1234);
    ASSERT_NE(a, nullptr);
    const int32_t want[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0x1234};
    EXPECT_EQ(memcmp(a, want, sizeof want), 0);
    EXPECT_EQ(QV_DeviceSDK_GPIO_GetIn(0), -1);
    // The lines stay those of the first layout.
    EXPECT_EQ(QV_DeviceSDK_GPIO_Init(0x4004)->in_num, 2);
    EXPECT_EQ(qvboard_gpio_registered_count(), int(ExpectedLines(1).size()));
}

TEST_F(GpioTest, FlashLedOn301EUsesLevelLines)
{
    ASSERT_NE(QV_DeviceSDK_GPIO_Init(0x301E), nullptr);
    QvDeviceSDK_VerUsed = 0x301E;
    EXPECT_EQ(set_flashled(2), -1);
    EXPECT_EQ(Levels(40), Levels_t{0});
    EXPECT_EQ(set_flashled(1), 0);
    EXPECT_EQ(set_flashled(0), 0);
    EXPECT_EQ(Levels(40), (Levels_t{0, 0, 1}));
    EXPECT_EQ(Levels(41), (Levels_t{0, 0, 0}));
    EXPECT_EQ(Levels(42), (Levels_t{0, 1, 0}));

    QvDeviceSDK_VerUsed = 0x301A;  // elsewhere the flash LED line, which layout 2 lacks
    StdoutCapture cap;
    EXPECT_EQ(set_flashled(1), -1);
    EXPECT_NE(cap.Take().find("cant find type = 17,_major_id = 0,_minor_id = 0 gpio info"), std::string::npos);
}

TEST_F(GpioTest, IrcutMovesCoilsAndWaitsOneSecond)
{
    ASSERT_NE(QV_DeviceSDK_GPIO_Init(0x4008), nullptr);  // layout 9: coils on 24 and 23
    EXPECT_EQ(QvDeviceSDK_Ircut_SetDay(), 0);
    EXPECT_EQ(Levels(24), (Levels_t{0, 1, 0}));
    EXPECT_EQ(Levels(23), (Levels_t{0, 0, 0}));
    EXPECT_EQ(QvDeviceSDK_Ircut_SetNight(), 0);
    EXPECT_EQ(Levels(24), (Levels_t{0, 1, 0, 0, 0}));
    EXPECT_EQ(Levels(23), (Levels_t{0, 0, 0, 1, 0}));
    EXPECT_EQ(g_sleeps, (std::vector<unsigned long>{500000, 500000, 500000, 500000}));

    std::string err = InChild([]() -> std::string {
        FreshBoard();
        g_sleeps.clear();
        StdoutCapture cap;
        QV_DeviceSDK_GPIO_Init(0x301A);  // no IR-cut lines
        if (QvDeviceSDK_Ircut_SetNight() != -1) {
            return "result";
        }
        return g_sleeps == std::vector<unsigned long>{500000, 500000} ? "" : "waits";
    });
    EXPECT_EQ(err, "");
}

TEST_F(GpioTest, DriverFailuresComeBack)
{
    ASSERT_EQ(qvboard_fault_set("ioctl:Pinctl:4700", 22, 1), 0);
    {
        StdoutCapture cap;
        EXPECT_EQ(QV_DeviceSDK_GPIO_Init(0x301A), nullptr);
        EXPECT_NE(cap.Take().find("QV_GPIO_INIT_NODE err"), std::string::npos);
    }
    EXPECT_EQ(qvdev_gpio_fd(), -1);
    EXPECT_EQ(QV_DeviceSDK_GPIO_GetIn(0), -1);
    ASSERT_NE(QV_DeviceSDK_GPIO_Init(0x301A), nullptr) << "retried with the same list";

    // A line whose read-back differs after a write.
    ASSERT_EQ(qvboard_fault_set("gpio:11:stuck", 22, 1), 0);
    EXPECT_EQ(QV_DeviceSDK_GPIO_SetOut(0, 1), -1);
    EXPECT_EQ(QV_DeviceSDK_GPIO_SetOut(0, 1), 0);

    // Reading a line registered as an output is refused by the driver.
    EXPECT_EQ(_global_gpio_getIn_status(_GPIO_TYPE_ALARMOUT, 0, 0), -1);

    ASSERT_EQ(QV_DeviceSDK_GPIO_DeInit(), 0);
    ASSERT_EQ(qvboard_fault_set("open:Pinctl", 2, 1), 0);
    StdoutCapture cap;
    EXPECT_EQ(QV_DeviceSDK_GPIO_Init(0x301A), nullptr);
    EXPECT_NE(cap.Take().find("/dev/Pinctl open err"), std::string::npos);
}

TEST_F(GpioTest, LastCloseDropsRegistrationsAndReinitRegistersAgain)
{
    ASSERT_NE(QV_DeviceSDK_GPIO_Init(0x4004), nullptr);
    // A second process registering the same layout adds nothing.
    std::string err = InChild([]() -> std::string {
        QV_DeviceSDK_GPIO_DeInit();  // the child's copy of our descriptor
        QvGpioAbility *a = QV_DeviceSDK_GPIO_Init(0x4004);
        int n = qvboard_gpio_registered_count();
        return a != nullptr && n == 24 ? "" : "count " + std::to_string(n);
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(qvboard_gpio_registered_count(), 24);
    ASSERT_EQ(QV_DeviceSDK_GPIO_DeInit(), 0);
    EXPECT_EQ(qvboard_gpio_registered_count(), 0);
    EXPECT_EQ(QV_DeviceSDK_GPIO_GetIn(0), -1);
    EXPECT_EQ(QV_DeviceSDK_GPIO_DeInit(), -1);
    ASSERT_NE(QV_DeviceSDK_GPIO_Init(0x4004), nullptr);
    EXPECT_EQ(qvboard_gpio_registered_count(), 24);
}

TEST_F(GpioTest, DirectionChangeLetsTheBluetoothResetLineBeRead)
{
    ASSERT_NE(QV_DeviceSDK_GPIO_Init(0x4003), nullptr);
    EXPECT_EQ(Levels(17), Levels_t{1});
    EXPECT_EQ(set_ble_reset_pin_value(0), 0);
    EXPECT_EQ(set_ble_cfg_pin_value(1), 0);
    EXPECT_EQ(Levels(18), (Levels_t{0, 1}));
    EXPECT_EQ(_global_gpio_getIn_status(_GPIO_TYPE_BLUETOOTH_RST, 0, 0), -1);
    EXPECT_EQ(set_alone_gpio_dir(_GPIO_TYPE_BLUETOOTH_RST, 0, 0, _GPIO_DIR_IN), 0);
    int dir = -1;
    ASSERT_EQ(qvboard_gpio_registered(17, nullptr, nullptr, nullptr, &dir), 1);
    EXPECT_EQ(dir, 1);
    ASSERT_EQ(qvboard_gpio_set(17, 1), 0);
    EXPECT_EQ(_global_gpio_getIn_status(_GPIO_TYPE_BLUETOOTH_RST, 0, 0), 1);
    EXPECT_EQ(set_alone_gpio_dir(_GPIO_TYPE_BLUETOOTH_RST, 0, 0, _GPIO_DIR_OUT), 0);
    EXPECT_EQ(set_ble_reset_pin_value(1), 0);
    StdoutCapture cap;
    EXPECT_EQ(set_alone_gpio_dir(_GPIO_TYPE_FAN, 0, 0, _GPIO_DIR_IN), -1);
}

TEST_F(GpioTest, LineListHelpers)
{
    Gpio_Info_Node *list = nullptr;
    GPIO_INFO a;
    memset(&a, 0, sizeof a);
    a.type = _GPIO_TYPE_ALARMIN;
    a._minor_id = 1;
    GPIO_INFO b = a;
    b._minor_id = 2;
    EXPECT_EQ(Add_GpioInfo_LinkList(nullptr, a), -1);
    ASSERT_EQ(Add_GpioInfo_LinkList(&list, a), 0);
    ASSERT_EQ(Add_GpioInfo_LinkList(&list, b), 0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->pNext, nullptr);
    EXPECT_EQ(list->pNext->pNext, nullptr);
    EXPECT_EQ(find_GpioInfo_LinkList(list, _GPIO_TYPE_ALARMIN, 0, 2), list->pNext);
    {
        StdoutCapture cap;
        EXPECT_EQ(find_GpioInfo_LinkList(list, _GPIO_TYPE_ALARMIN, 1, 2), nullptr);
        EXPECT_EQ(find_GpioInfo_LinkList(nullptr, 0, 0, 0), nullptr);
        std::string out = cap.Take();
        EXPECT_NE(out.find("cant find type = 0,_major_id = 1,_minor_id = 2 gpio info\n"), std::string::npos);
        EXPECT_NE(out.find("_g_gpio_info_node_list is emply"), std::string::npos);
        EXPECT_NE(out.find("{FILE:QvDeviceSDK_Gpio.cpp FUNC:find_GpioInfo_LinkList"), std::string::npos);
    }
    free(list->pNext);
    free(list);
}

TEST_F(GpioTest, NoHardwareIdLinesOnAnyBoard)
{
    ASSERT_NE(QV_DeviceSDK_GPIO_Init(0x4083), nullptr);
    QvHardGpioId id;
    memset(&id, 0x7F, sizeof id);
    EXPECT_EQ(__get_hard_gpioId(&id), 0);
    EXPECT_EQ(id.flag, 0);
    EXPECT_EQ(id.count, 0);
    EXPECT_EQ(id.bits[0], 0x7F7F7F7F) << "bits left as they were";
    EXPECT_EQ(__get_hard_gpioId(nullptr), -1);
}

TEST_F(GpioTest, StatusLedsAndTwinRoles)
{
    ASSERT_NE(QV_DeviceSDK_GPIO_Init(0x4004), nullptr);
    EXPECT_EQ(set_sysstatusLed(3), 0);
    EXPECT_EQ(set_4gstatusLed(1), 0);
    EXPECT_EQ(Levels(7), (Levels_t{0, 1}));
    EXPECT_EQ(Levels(112), (Levels_t{0, 1}));
    StdoutCapture cap;
    EXPECT_EQ(set_infraredLed(1), -1);
    EXPECT_EQ(set_wireNetstatusLed(1), -1);
    cap.Take();
    ASSERT_EQ(qvboard_gpio_set(113, 1), 0);
    EXPECT_EQ(QV_DeviceSDK_Get_TwinsDevRoles(0), 0);
    EXPECT_EQ(QV_DeviceSDK_Get_TwinsDevRoles(1), 1);
}
