/*
 * Holds four constant PDID lists and answers membership questions about them: three lists of PDID
 * numbers and one of PDID names. The span accessors hand out the arrays in their stored order,
 * with any repeats kept. The two lists stored in ascending order are tested by binary search. The
 * name list, which has no sorted order, and the candidate list, whose repeats break the order, are
 * scanned linearly. Names match only byte for byte, so case counts.
 */
#include "params/TransferLists.h"

#include <algorithm>
#include <array>

namespace {

// This list must stay in ascending order because IsStandardConfigurationPdid uses binary search.
// The declared size must also equal the number of entries: spare slots would hold trailing zeros,
// which break that order and which the span accessor would return as PDID 0.
constexpr std::array<int, 242> kStandardConfiguration = {
    1, 2, 3, 6, 7, 11, 13, 14, 27, 30, 33, 34, 35, 36,
    37, 42, 44, 49, 50, 52, 62, 63, 64, 98, 99, 101, 102, 104,
    105, 107, 108, 111, 116, 148, 163, 173, 175, 176, 178, 179, 180, 198,
    199, 202, 203, 205, 207, 209, 213, 214, 217, 219, 226, 245, 255, 263,
    264, 266, 267, 279, 283, 285, 288, 289, 290, 291, 295, 296, 301, 304,
    311, 312, 316, 317, 318, 324, 325, 326, 327, 328, 329, 330, 331, 332,
    333, 334, 335, 336, 337, 338, 339, 345, 346, 351, 352, 358, 369, 385,
    397, 408, 420, 421, 466, 470, 471, 476, 484, 502, 503, 505, 506, 508,
    509, 511, 512, 514, 515, 517, 518, 520, 521, 523, 524, 526, 527, 529,
    530, 532, 533, 535, 536, 538, 539, 541, 542, 544, 545, 547, 548, 550,
    551, 553, 554, 556, 557, 559, 560, 562, 563, 565, 566, 568, 569, 571,
    572, 574, 575, 577, 578, 580, 581, 583, 584, 586, 587, 589, 590, 592,
    593, 595, 596, 598, 599, 848, 849, 859, 950, 1006, 1007, 1009, 1010, 1011,
    1012, 1016, 1017, 1018, 1019, 1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028, 1211,
    1215, 1216, 1217, 1218, 1219, 1220, 1221, 1222, 1223, 1300, 1350, 1351, 1352, 1465,
    1466, 1467, 1468, 1469, 1470, 1471, 1472, 1473, 1474, 1475, 1505, 1602, 1604, 1605,
    1608, 1610, 1612, 1613, 1618, 1620, 1663, 1664, 1665, 1666, 1669, 1670, 1671, 1676,
    1677, 1682, 1880, 1933,
};

// This list must also stay ascending for binary search. 1211 appears here and in the standard
// configuration; the lists are independent, so one PDID can answer true to both tests.
constexpr std::array<int, 47> kCommandPdids = {
    1200, 1201, 1202, 1203, 1204, 1210, 1211, 1212, 1213, 1214, 1400, 1450, 1451, 1452,
    1453, 1454, 1455, 1456, 1457, 1458, 1459, 1461, 1462, 1463, 1464, 1500, 1501, 1800,
    1801, 1802, 1803, 1804, 1805, 1806, 1807, 1808, 1809, 1810, 1811, 1812, 1813, 1814,
    1815, 1816, 1817, 1818, 1819,
};

// Names are matched by exact bytes, not with CParameter::SameName, which is why "CAN.BusOff.Cnt"
// and "CAN.Busoff.Cnt" both appear. A name that differs from an entry only in case is not
// excluded.
constexpr std::array<std::string_view, 165> kOfflineExclusions = {
    "\\", "BUILDRK", "BUILDRP", "CAN.Bootup.Cnt", "CAN.Error.Cnt", "CAN.BusOff.Cnt", "CAN.Busoff.Cnt", "CAN.Bootup.Error.Cnt",
    "CAN.BufferOvrFlow", "CLRFAULT", "CLRHR", "DeadBand(BU)", "Debug20", "Debug30L", "Debug30H", "DebugEncCmd",
    "Disable.Motor.Temp", "EEData(BU)", "EEAddr(BU)", "EEFunc(BU)", "Encoder.Method", "EXTLATCH", "FloatDebug0", "FloatDebug1",
    "HICOFFS", "HIFACT1", "HISOFFS", "IN1", "IN2", "IN3", "IN4", "IN5",
    "IN6", "IN7", "IN8", "IN9", "IN10", "IN11", "IN12", "IN13",
    "IN14", "IN15", "IN16", "IN17", "IN18", "IN19", "IN20", "IN11MODE",
    "IN12MODE", "IN13MODE", "IN14MODE", "IN15MODE", "IN16MODE", "IN17MODE", "IN18MODE", "IN19MODE",
    "IN20MODE", "IN11TRIG", "IN12TRIG", "IN13TRIG", "IN14TRIG", "IN15TRIG", "IN16TRIG", "IN17TRIG",
    "IN18TRIG", "IN19TRIG", "IN20TRIG", "MDAddress(BU)", "MSLBRAKE", "MTMUX", "MT.Target.Hi", "MT.Target.Lo",
    "MT.Velocity", "MT.Acc", "MT.Dec", "MT.Control", "MT.Tab.Number", "MT.Next.Task", "MT.Delay", "O_ACC",
    "O_TAB", "O_C", "O_DEC", "O_FN", "O_FT", "O_P", "O_V", "O1",
    "O2", "O3", "O4", "O5", "O6", "O7", "O8", "O9",
    "O10", "O11", "O12", "O13", "O14", "O15", "O16", "O17",
    "O18", "O4MODE", "O5MODE", "O6MODE", "O7MODE", "O8MODE", "O9MODE", "O10MODE",
    "O11MODE", "O12MODE", "O13MODE", "O14MODE", "O15MODE", "O16MODE", "O17MODE", "O18MODE",
    "O4TRIG", "O5TRIG", "O6TRIG", "O7TRIG", "O8TRIG", "O9TRIG", "O10TRIG", "O11TRIG",
    "O12TRIG", "O13TRIG", "O14TRIG", "O15TRIG", "O16TRIG", "O17TRIG", "O18TRIG", "P1",
    "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9",
    "P10", "P11", "P12", "P13", "P14", "P15", "P16", "Receiption.Timeout",
    "RS232.Baudrate", "RUNIN", "Saving.Index", "SDLY", "SerialTimeOut", "SerialTimeOutCounter", "SetLED", "Set7Seg",
    "softin", "Torque.Test", "Trap.Data", "Z-Channel.State", "ZIT",
};

// 183 to 186 are listed twice; both rows stand for the one flag.
constexpr std::array<int, 390> kCandidates = {
    4, 8, 9, 15, 17, 22, 23, 24, 25, 28, 32, 39, 41, 45,
    46, 51, 53, 54, 55, 56, 57, 58, 60, 66, 67, 68, 69, 70,
    72, 75, 77, 78, 79, 80, 82, 83, 84, 88, 89, 90, 91, 93,
    97, 100, 103, 106, 109, 110, 112, 113, 117, 119, 120, 121, 122, 123,
    124, 125, 132, 133, 134, 135, 138, 139, 140, 141, 142, 143, 145, 146,
    147, 149, 150, 151, 152, 153, 156, 160, 162, 164, 165, 166, 167, 168,
    170, 171, 172, 174, 177, 181, 182, 183, 184, 185, 186, 183, 184, 185,
    186, 188, 189, 190, 191, 192, 193, 194, 197, 200, 201, 210, 211, 215,
    216, 221, 222, 223, 224, 225, 228, 231, 234, 238, 239, 240, 242, 243,
    246, 250, 251, 253, 254, 256, 260, 262, 265, 268, 269, 270, 272, 273,
    274, 275, 276, 280, 281, 282, 284, 286, 294, 297, 300, 302, 303, 310,
    314, 319, 320, 321, 322, 323, 340, 342, 344, 347, 349, 350, 353, 354,
    355, 356, 357, 366, 367, 373, 375, 383, 384, 386, 387, 409, 410, 422,
    423, 424, 425, 426, 427, 428, 429, 430, 431, 432, 433, 434, 435, 436,
    437, 438, 461, 462, 468, 469, 472, 482, 483, 485, 486, 487, 488, 489,
    490, 491, 492, 493, 494, 495, 496, 497, 498, 499, 500, 501, 504, 507,
    510, 513, 516, 519, 522, 525, 528, 531, 534, 537, 540, 543, 546, 549,
    552, 555, 558, 561, 564, 567, 570, 573, 576, 579, 582, 585, 588, 591,
    594, 597, 600, 1000, 1001, 1004, 1005, 1013, 1014, 1015, 1020, 1029, 1030, 1200,
    1201, 1202, 1203, 1204, 1210, 1212, 1213, 1214, 1353, 1400, 1401, 1402, 1403, 1404,
    1405, 1406, 1407, 1408, 1409, 1410, 1450, 1451, 1452, 1453, 1454, 1455, 1456, 1457,
    1458, 1459, 1461, 1462, 1463, 1464, 1500, 1501, 1502, 1503, 1504, 1600, 1601, 1603,
    1609, 1611, 1614, 1615, 1616, 1617, 1619, 1621, 1622, 1623, 1624, 1625, 1626, 1627,
    1628, 1629, 1630, 1631, 1632, 1633, 1634, 1635, 1636, 1637, 1638, 1639, 1640, 1641,
    1642, 1643, 1644, 1645, 1646, 1647, 1648, 1649, 1650, 1651, 1652, 1653, 1654, 1655,
    1656, 1657, 1658, 1659, 1660, 1661, 1662, 1667, 1668, 1672, 1673, 1674, 1675, 1683,
    1684, 1700, 1800, 1801, 1802, 1803, 1804, 1805, 1806, 1807, 1808, 1809, 1810, 1811,
    1812, 1813, 1814, 1815, 1816, 1817, 1818, 1819, 1850, 1935, 1936, 1999,
};

}  // namespace

// The spans view the namespace-scope arrays, so they stay valid for the whole program.
std::span<const int> StandardConfigurationPdids() { return kStandardConfiguration; }
std::span<const int> CnsCommandPdids() { return kCommandPdids; }
std::span<const std::string_view> OfflineExclusionNames() { return kOfflineExclusions; }
// Callers that iterate this span see 183 to 186 twice.
std::span<const int> ExtraPdidCandidates() { return kCandidates; }

bool IsStandardConfigurationPdid(int pdid) {
  // The search takes logarithmic time and is correct only while the array is ascending; a number
  // not in the list, negative ones included, gives false.
  return std::binary_search(kStandardConfiguration.begin(), kStandardConfiguration.end(), pdid);
}

bool IsCnsCommandPdid(int pdid) {
  // The same ascending rule holds for the command list.
  return std::binary_search(kCommandPdids.begin(), kCommandPdids.end(), pdid);
}

bool IsOfflineExclusionName(std::string_view name) {
  // The scan is linear because the names are in no sorted order; the compare is plain string_view
  // equality.
  return std::find(kOfflineExclusions.begin(), kOfflineExclusions.end(), name) != kOfflineExclusions.end();
}

bool IsExtraPdidCandidate(int pdid) {
  // The scan is linear because 183 to 186 reappear after 186, so the array is not ascending and a
  // binary search could miss entries. The repeats do not change what find answers.
  return std::find(kCandidates.begin(), kCandidates.end(), pdid) != kCandidates.end();
}
