// Conversions from a plate decoder's own numbering (character texts, type, colour indices) to the
// library's plate result, and the small repairs the Chinese families share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "perception/recognition/plate/plate_result.h"

namespace qvas {

// Characters (at most 16) to a licence; false, licence untouched, when one is unknown.
bool CvtPlateLicense(const std::vector<std::string>& chars, PlateLicense& license);
template <typename T>
bool CvtPlateLicense(const std::vector<std::string>& chars, const std::vector<T>& scores,
                     PlateLicense& license);
// Scores are 0..1; a character without a score gets confidence 255.
template <>
bool CvtPlateLicense<float>(const std::vector<std::string>& chars, const std::vector<float>& scores,
                            PlateLicense& license);
// Eight characters of type 11, 12 or 14 are new energy: 12 when the last is no digit, else 11.
void FixPlateType(const PlateLicense& license, int& type_index);
// Decoder colour to PlateColor (0 and a log line for an unknown index); the new-energy types
// give green (11) and yellow-green (12) whatever the colour index.
void CvtPlateColor(int color_index, int type_index, PlateColor& color);
// Decoder type to QV_PLATE_TYPE and its extension; 0 and a log line when not in the table.
void CvtPlateTypeCN(int type_index, int layer, int color_index, QV_PLATE_TYPE& type, NewCarTypeExtEnum& ext);
void CvtPlateTypeMix(int type_index, int layer, int color_index, QV_PLATE_TYPE& type, NewCarTypeExtEnum& ext);
// Macao local plates: letter/digit repair of the second and later characters.
void CvtMCPlate(std::vector<std::string>& chars, int type_index);
void CvtMCPlate(std::vector<std::string>& chars);
// Removes the dangerous-goods characters; raises is_danger when any was there.
void CvtDangerAttrAndDeleteChar(std::vector<std::string>& chars, uint8_t& is_danger);
// Refines a Chinese plate type by the plate rules; the answer of the last rule asked (0 if none).
QV_PLATE_TYPE convertCNPlateType(KmrPlateResult& result, const std::shared_ptr<PlateChecker>& checker);

}  // namespace qvas
