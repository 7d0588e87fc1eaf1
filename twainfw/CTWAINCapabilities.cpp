// The framework's own capability accessors: the list families, the fixed
// values and dimensions, and the set-up of every capability at open.
#include "twainfw/CTWAINDataSource.h"

#include "twainfw/FixedPoint.h"

#include <cstring>

namespace Trellis {

namespace {

// Full set of operations for capabilities the application may set and reset; each Query…Support
// method of a negotiable capability returns it.
constexpr TW_INT32 kSettable = TWQC_GET | TWQC_SET | TWQC_GETDEFAULT | TWQC_GETCURRENT | TWQC_RESET;
// Get, default and current only, with no TWQC_SET or TWQC_RESET; it is returned for capabilities
// whose values the framework fixes, derives or fills at open.
constexpr TW_INT32 kReadOnly = TWQC_GET | TWQC_GETDEFAULT | TWQC_GETCURRENT;

} // namespace

// ---- the families ----

CTWAINContainer CTWAINDataSource::EnumValues(const CTWAINEnumPair& pair) const { return CTWAINContainer(pair.Current); }

// Reads the negotiated list (pair.Current), so after an application narrows a capability this
// reports the current entry of the narrowed list.
TW_UINT16 CTWAINDataSource::EnumCurrent(const CTWAINEnumPair& pair) const
{
    return pair.Current.GetCurrent().GetUInt16();
}

// Reads the default from the Allowed list rather than from Current, so a constraint that narrows
// Current does not change what is reported as the default.
TW_UINT16 CTWAINDataSource::EnumDefault(const CTWAINEnumPair& pair) const
{
    return pair.Allowed.GetDefault().GetUInt16();
}

// Maps the three outcomes of CTWAINEnumPair::Constrain onto a status: Taken returns normally,
// Adjusted goes through ThrowCheckStatus with TWCC_BADVALUE, and Refused goes through ThrowFailure
// with TWCC_BADVALUE.
void CTWAINDataSource::EnumConstrain(CTWAINEnumPair& pair, const CTWAINEnumeration& request)
{
    switch (pair.Constrain(request)) {
    case CTWAINEnumPair::Outcome::Taken:
        return;
    case CTWAINEnumPair::Outcome::Adjusted:
        ThrowCheckStatus(TWCC_BADVALUE);
    case CTWAINEnumPair::Outcome::Refused:
        ThrowFailure(TWCC_BADVALUE);
    }
}

// Only a Refused outcome is reported; any other outcome from SetCurrent returns normally to the
// caller.
void CTWAINDataSource::EnumSetCurrent(CTWAINEnumPair& pair, TW_UINT16 value)
{
    // A code is never moved to a neighbouring code.
    if (pair.SetCurrent(CTWAINOneValue(value)) == CTWAINEnumPair::Outcome::Refused)
        ThrowFailure(TWCC_BADVALUE);
}

// Resets the pair and then reads it back through EnumCurrent, so the caller gets the value that is
// current after the reset.
TW_UINT16 CTWAINDataSource::EnumReset(CTWAINEnumPair& pair)
{
    pair.Reset();
    return EnumCurrent(pair);
}

// For plain enumerations with no allowed/current split: the value must already be a member. For
// example, with members {0, 1}, a request for 2 finds no index, fails with TWCC_BADVALUE, and
// CurrentIndex stays where it was.
void CTWAINDataSource::ListSetCurrent(CTWAINEnumeration& list, TW_UINT16 value)
{
    std::optional<TW_UINT32> index = list.IndexOf(CTWAINOneValue(value));
    if (!index)
        ThrowFailure(TWCC_BADVALUE);
    list.CurrentIndex = *index;
}

// Only the index moves back to DefaultIndex; the members of the list are not touched, so any
// narrowing of the list stays.
TW_UINT16 CTWAINDataSource::ListReset(CTWAINEnumeration& list)
{
    list.CurrentIndex = list.DefaultIndex;
    return list.GetCurrent().GetUInt16();
}

// Bit depths are kept per pixel type, indexed by the current pixel type code. A current pixel type
// of 2 selects m_BitDepths[2], and a code past the end of the array fails with TWCC_BADVALUE.
// Changing the pixel type therefore changes which list every later bit depth call reads or
// changes.
CTWAINEnumPair& CTWAINDataSource::BitDepthPair()
{
    TW_UINT16 pixelType = GetPixelTypeCurrent();
    if (pixelType >= std::size(m_BitDepths))
        ThrowFailure(TWCC_BADVALUE);
    return m_BitDepths[pixelType];
}

// Compressions are kept per transfer mechanism and indexed by the current mechanism code, with the
// same bound check as the bit depths.
CTWAINEnumPair& CTWAINDataSource::CompressionPair()
{
    TW_UINT16 mech = GetXferMechCurrent();
    if (mech >= std::size(m_Compressions))
        ThrowFailure(TWCC_BADVALUE);
    return m_Compressions[mech];
}

// Printer modes are kept per printer and indexed by the current printer code; a code past the
// array fails with TWCC_BADVALUE.
CTWAINEnumPair& CTWAINDataSource::PrinterModePair()
{
    TW_UINT16 printer = GetPrinterCurrent();
    if (printer >= std::size(m_PrinterModes))
        ThrowFailure(TWCC_BADVALUE);
    return m_PrinterModes[printer];
}

// Printer strings are kept per printer as plain enumerations, chosen by the current printer code
// with the same bound check.
CTWAINEnumeration& CTWAINDataSource::PrinterStringList()
{
    TW_UINT16 printer = GetPrinterCurrent();
    if (printer >= std::size(m_PrinterStrings))
        ThrowFailure(TWCC_BADVALUE);
    return m_PrinterStrings[printer];
}

// ---- CAP_ ----

std::string CTWAINDataSource::GetAuthor()
{
    // Joins the manufacturer and product name with one space, so "Maker" and "Model" give "Maker
    // Model". strnlen is bounded by the TW_STR32 size, so a field that fills its array without a
    // terminator is cut at the array's end.
    return std::string(m_Identity.Manufacturer, strnlen(m_Identity.Manufacturer, sizeof(TW_STR32))) + " " +
           std::string(m_Identity.ProductName, strnlen(m_Identity.ProductName, sizeof(TW_STR32)));
}

TW_INT32 CTWAINDataSource::QueryAuthorSupport() { return kReadOnly; }

// Reported as a fixed true, read-only.
bool CTWAINDataSource::GetCustomDSData() { return true; }

TW_INT32 CTWAINDataSource::QueryCustomDSDataSupport() { return kReadOnly; }

TW_INT32 CTWAINDataSource::QueryDeviceOnlineSupport() { return kReadOnly; }

// Reported as a fixed TWDX_NONE whatever the device, read-only.
TW_UINT16 CTWAINDataSource::GetDuplex() { return TWDX_NONE; }

TW_INT32 CTWAINDataSource::QueryDuplexSupport() { return kReadOnly; }

TW_INT32 CTWAINDataSource::QueryEnableDSUIOnlySupport() { return kReadOnly; }

// Holds whatever InitFeederAlignment stored at open; nothing in this file changes it afterwards.
TW_UINT16 CTWAINDataSource::GetFeederAlignment() { return m_FeederAlignment; }

TW_INT32 CTWAINDataSource::QueryFeederAlignmentSupport() { return kReadOnly; }

// Job control is a plain enumeration: get, set and reset go through the List helpers, and there is
// no constraint method.
CTWAINContainer CTWAINDataSource::GetJobControlValues() { return CTWAINContainer(m_JobControl); }

TW_UINT16 CTWAINDataSource::GetJobControlCurrent() { return m_JobControl.GetCurrent().GetUInt16(); }

TW_UINT16 CTWAINDataSource::GetJobControlDefault() { return m_JobControl.GetDefault().GetUInt16(); }

void CTWAINDataSource::SetJobControlCurrent(TW_UINT16 value) { ListSetCurrent(m_JobControl, value); }

TW_UINT16 CTWAINDataSource::ResetJobControl() { return ListReset(m_JobControl); }

TW_INT32 CTWAINDataSource::QueryJobControlSupport() { return kSettable; }

// Returns the array InitSupportedCaps filled at open.
CTWAINArray CTWAINDataSource::GetSupportedCaps() { return m_SupportedCaps; }

TW_INT32 CTWAINDataSource::QuerySupportedCapsSupport() { return kReadOnly; }

std::string CTWAINDataSource::GetTimeDate() { return m_TimeDate; }

TW_INT32 CTWAINDataSource::QueryTimeDateSupport() { return kReadOnly; }

TW_INT32 CTWAINDataSource::QueryUIControllableSupport() { return kReadOnly; }

// Holds -1 or a positive count; SetXferCountCurrent refuses every other value.
TW_INT16 CTWAINDataSource::GetXferCountCurrent() { return m_XferCount; }

TW_INT16 CTWAINDataSource::GetXferCountDefault() { return -1; }

void CTWAINDataSource::SetXferCountCurrent(TW_INT16 value)
{
    // -1 means all the application will take.
    if (value != -1 && value < 1)
        ThrowFailure(TWCC_BADVALUE);
    // An accepted value is stored as given: 5 is kept, -1 is kept, while 0 or -2 fail with
    // TWCC_BADVALUE before this assignment.
    m_XferCount = value;
}

TW_INT16 CTWAINDataSource::ResetXferCount()
{
    // Goes back to -1 through GetXferCountDefault, so the default and the reset value stay the
    // same number.
    m_XferCount = GetXferCountDefault();
    return m_XferCount;
}

TW_INT32 CTWAINDataSource::QueryXferCountSupport() { return kSettable; }

// ---- ICAP_ lists ----

CTWAINContainer CTWAINDataSource::GetBitDepthValues() { return EnumValues(BitDepthPair()); }

// All bit depth accessors act on the list of the pixel type that is current at the moment of the
// call.
TW_UINT16 CTWAINDataSource::GetBitDepthCurrent() { return EnumCurrent(BitDepthPair()); }

TW_UINT16 CTWAINDataSource::GetBitDepthDefault() { return EnumDefault(BitDepthPair()); }

void CTWAINDataSource::SetBitDepthConstraint(const CTWAINEnumeration& constraint)
{
    // The constraint narrows only the current pixel type's bit depth list; the lists of other
    // pixel types are unchanged.
    EnumConstrain(BitDepthPair(), constraint);
}

void CTWAINDataSource::SetBitDepthCurrent(TW_UINT16 value) { EnumSetCurrent(BitDepthPair(), value); }

TW_UINT16 CTWAINDataSource::ResetBitDepth() { return EnumReset(BitDepthPair()); }

TW_INT32 CTWAINDataSource::QueryBitDepthSupport() { return kSettable; }

// Bit orders are a plain enumeration with no constraint method; sets must name an existing member.
CTWAINContainer CTWAINDataSource::GetBitOrderValues() { return CTWAINContainer(m_BitOrders); }

TW_UINT16 CTWAINDataSource::GetBitOrderCurrent() { return m_BitOrders.GetCurrent().GetUInt16(); }

TW_UINT16 CTWAINDataSource::GetBitOrderDefault() { return m_BitOrders.GetDefault().GetUInt16(); }

void CTWAINDataSource::SetBitOrderCurrent(TW_UINT16 value) { ListSetCurrent(m_BitOrders, value); }

TW_UINT16 CTWAINDataSource::ResetBitOrder() { return ListReset(m_BitOrders); }

TW_INT32 CTWAINDataSource::QueryBitOrderSupport() { return kSettable; }

CTWAINContainer CTWAINDataSource::GetCompressionValues() { return EnumValues(CompressionPair()); }

// Compression accessors act on the list of the transfer mechanism that is current when called.
TW_UINT16 CTWAINDataSource::GetCompressionCurrent() { return EnumCurrent(CompressionPair()); }

TW_UINT16 CTWAINDataSource::GetCompressionDefault() { return EnumDefault(CompressionPair()); }

void CTWAINDataSource::SetCompressionConstraint(const CTWAINEnumeration& constraint)
{
    EnumConstrain(CompressionPair(), constraint);
}

void CTWAINDataSource::SetCompressionCurrent(TW_UINT16 value) { EnumSetCurrent(CompressionPair(), value); }

TW_UINT16 CTWAINDataSource::ResetCompression() { return EnumReset(CompressionPair()); }

TW_INT32 CTWAINDataSource::QueryCompressionSupport() { return kSettable; }

// Always reported as enabled, and read-only.
bool CTWAINDataSource::IsExtImageInfoEnabled() { return true; }

TW_INT32 CTWAINDataSource::QueryExtImageInfoSupport() { return kReadOnly; }

CTWAINContainer CTWAINDataSource::GetImageFileFormatValues() { return EnumValues(m_ImageFileFormats); }

TW_UINT16 CTWAINDataSource::GetImageFileFormatCurrent() { return EnumCurrent(m_ImageFileFormats); }

TW_UINT16 CTWAINDataSource::GetImageFileFormatDefault() { return EnumDefault(m_ImageFileFormats); }

void CTWAINDataSource::SetImageFileFormatConstraint(const CTWAINEnumeration& constraint)
{
    EnumConstrain(m_ImageFileFormats, constraint);
}

void CTWAINDataSource::SetImageFileFormatCurrent(TW_UINT16 value) { EnumSetCurrent(m_ImageFileFormats, value); }

TW_UINT16 CTWAINDataSource::ResetImageFileFormat() { return EnumReset(m_ImageFileFormats); }

TW_INT32 CTWAINDataSource::QueryImageFileFormatSupport() { return kSettable; }

// MaxFrames is fixed at one: current, default and reset all return 1, and no field stores it.
TW_UINT16 CTWAINDataSource::GetMaxFramesCurrent() { return 1; }

TW_UINT16 CTWAINDataSource::GetMaxFramesDefault() { return 1; }

void CTWAINDataSource::SetMaxFramesCurrent(TW_UINT16 value)
{
    // One frame per page is all the framework offers.
    if (value != 1)
        ThrowFailure(TWCC_BADVALUE);
}

// Returns 1 without touching any state.
TW_UINT16 CTWAINDataSource::ResetMaxFrames() { return 1; }

TW_INT32 CTWAINDataSource::QueryMaxFramesSupport() { return kSettable; }

float CTWAINDataSource::GetMinimumHeight()
{
    // The minimum height is stored in inches and converted on each read into the current units. It
    // uses the Y resolution because heights run vertically, while widths use the X resolution.
    return ConvertUnit(m_MinimumHeight, TWUN_INCHES, GetUnitsCurrent(), GetYResolutionValue());
}

TW_INT32 CTWAINDataSource::QueryMinimumHeightSupport() { return kReadOnly; }

float CTWAINDataSource::GetMinimumWidth()
{
    // Same conversion as the height, from inches into the current units, but using the X
    // resolution.
    return ConvertUnit(m_MinimumWidth, TWUN_INCHES, GetUnitsCurrent(), GetXResolutionValue());
}

TW_INT32 CTWAINDataSource::QueryMinimumWidthSupport() { return kReadOnly; }

CTWAINContainer CTWAINDataSource::GetOrientationValues() { return EnumValues(m_Orientations); }

TW_UINT16 CTWAINDataSource::GetOrientationCurrent() { return EnumCurrent(m_Orientations); }

TW_UINT16 CTWAINDataSource::GetOrientationDefault() { return EnumDefault(m_Orientations); }

void CTWAINDataSource::SetOrientationConstraint(const CTWAINEnumeration& constraint)
{
    EnumConstrain(m_Orientations, constraint);
}

void CTWAINDataSource::SetOrientationCurrent(TW_UINT16 value) { EnumSetCurrent(m_Orientations, value); }

TW_UINT16 CTWAINDataSource::ResetOrientation() { return EnumReset(m_Orientations); }

TW_INT32 CTWAINDataSource::QueryOrientationSupport() { return kSettable; }

float CTWAINDataSource::GetPhysicalHeight()
{
    // Physical height is stored in inches like the minimum, so a later change of units or
    // resolution changes the reported number without changing the stored one.
    return ConvertUnit(m_PhysicalHeight, TWUN_INCHES, GetUnitsCurrent(), GetYResolutionValue());
}

TW_INT32 CTWAINDataSource::QueryPhysicalHeightSupport() { return kReadOnly; }

float CTWAINDataSource::GetPhysicalWidth()
{
    return ConvertUnit(m_PhysicalWidth, TWUN_INCHES, GetUnitsCurrent(), GetXResolutionValue());
}

TW_INT32 CTWAINDataSource::QueryPhysicalWidthSupport() { return kReadOnly; }

// Pixel flavors are a plain enumeration handled by the List helpers.
CTWAINContainer CTWAINDataSource::GetPixelFlavorValues() { return CTWAINContainer(m_PixelFlavors); }

TW_UINT16 CTWAINDataSource::GetPixelFlavorCurrent() { return m_PixelFlavors.GetCurrent().GetUInt16(); }

TW_UINT16 CTWAINDataSource::GetPixelFlavorDefault() { return m_PixelFlavors.GetDefault().GetUInt16(); }

void CTWAINDataSource::SetPixelFlavorCurrent(TW_UINT16 value) { ListSetCurrent(m_PixelFlavors, value); }

TW_UINT16 CTWAINDataSource::ResetPixelFlavor() { return ListReset(m_PixelFlavors); }

TW_INT32 CTWAINDataSource::QueryPixelFlavorSupport() { return kSettable; }

CTWAINContainer CTWAINDataSource::GetPixelTypeValues() { return EnumValues(m_PixelTypes); }

// The current pixel type is also the index BitDepthPair uses to pick a bit depth list.
TW_UINT16 CTWAINDataSource::GetPixelTypeCurrent() { return EnumCurrent(m_PixelTypes); }

TW_UINT16 CTWAINDataSource::GetPixelTypeDefault() { return EnumDefault(m_PixelTypes); }

void CTWAINDataSource::SetPixelTypeConstraint(const CTWAINEnumeration& constraint)
{
    EnumConstrain(m_PixelTypes, constraint);
}

// A successful change here switches the bit depth list that every later bit depth accessor reads
// or writes.
void CTWAINDataSource::SetPixelTypeCurrent(TW_UINT16 value) { EnumSetCurrent(m_PixelTypes, value); }

TW_UINT16 CTWAINDataSource::ResetPixelType() { return EnumReset(m_PixelTypes); }

TW_INT32 CTWAINDataSource::QueryPixelTypeSupport() { return kSettable; }

CTWAINContainer CTWAINDataSource::GetPlanarChunkyValues() { return EnumValues(m_PlanarChunky); }

TW_UINT16 CTWAINDataSource::GetPlanarChunkyCurrent() { return EnumCurrent(m_PlanarChunky); }

TW_UINT16 CTWAINDataSource::GetPlanarChunkyDefault() { return EnumDefault(m_PlanarChunky); }

void CTWAINDataSource::SetPlanarChunkyConstraint(const CTWAINEnumeration& constraint)
{
    EnumConstrain(m_PlanarChunky, constraint);
}

void CTWAINDataSource::SetPlanarChunkyCurrent(TW_UINT16 value) { EnumSetCurrent(m_PlanarChunky, value); }

TW_UINT16 CTWAINDataSource::ResetPlanarChunky() { return EnumReset(m_PlanarChunky); }

TW_INT32 CTWAINDataSource::QueryPlanarChunkySupport() { return kSettable; }

CTWAINContainer CTWAINDataSource::GetUnitsValues() { return EnumValues(m_Units); }

// The current units decide the output of every width and height getter in this file, since those
// convert from inches to this value.
TW_UINT16 CTWAINDataSource::GetUnitsCurrent() { return EnumCurrent(m_Units); }

TW_UINT16 CTWAINDataSource::GetUnitsDefault() { return EnumDefault(m_Units); }

void CTWAINDataSource::SetUnitsConstraint(const CTWAINEnumeration& constraint) { EnumConstrain(m_Units, constraint); }

void CTWAINDataSource::SetUnitsCurrent(TW_UINT16 value) { EnumSetCurrent(m_Units, value); }

TW_UINT16 CTWAINDataSource::ResetUnits() { return EnumReset(m_Units); }

TW_INT32 CTWAINDataSource::QueryUnitsSupport() { return kSettable; }

CTWAINContainer CTWAINDataSource::GetXferMechValues() { return EnumValues(m_XferMechs); }

// The current mechanism is also the index CompressionPair uses to pick a compression list.
TW_UINT16 CTWAINDataSource::GetXferMechCurrent() { return EnumCurrent(m_XferMechs); }

TW_UINT16 CTWAINDataSource::GetXferMechDefault() { return EnumDefault(m_XferMechs); }

void CTWAINDataSource::SetXferMechConstraint(const CTWAINEnumeration& constraint)
{
    EnumConstrain(m_XferMechs, constraint);
}

// A successful change here switches which compression list later compression calls act on.
void CTWAINDataSource::SetXferMechCurrent(TW_UINT16 value) { EnumSetCurrent(m_XferMechs, value); }

TW_UINT16 CTWAINDataSource::ResetXferMech() { return EnumReset(m_XferMechs); }

TW_INT32 CTWAINDataSource::QueryXferMechSupport() { return kSettable; }

CTWAINContainer CTWAINDataSource::GetSpareEnumValues() { return EnumValues(m_SpareEnum); }

// Spare enumeration handled by the same paired helpers as the other negotiated enumerations.
TW_UINT16 CTWAINDataSource::GetSpareEnumCurrent() { return EnumCurrent(m_SpareEnum); }

TW_UINT16 CTWAINDataSource::GetSpareEnumDefault() { return EnumDefault(m_SpareEnum); }

void CTWAINDataSource::SetSpareEnumConstraint(const CTWAINEnumeration& constraint)
{
    EnumConstrain(m_SpareEnum, constraint);
}

void CTWAINDataSource::SetSpareEnumCurrent(TW_UINT16 value) { EnumSetCurrent(m_SpareEnum, value); }

TW_UINT16 CTWAINDataSource::ResetSpareEnum() { return EnumReset(m_SpareEnum); }

TW_INT32 CTWAINDataSource::QuerySpareEnumSupport() { return kSettable; }

// ---- batch buffers, bar codes, patch codes ----

CTWAINContainer CTWAINDataSource::GetMaxBatchBuffersValues() { return CTWAINContainer(m_MaxBatchBuffers); }

// Batch buffers are a range; current and default are read from the range's CurrentValue and
// DefaultValue.
TW_UINT32 CTWAINDataSource::GetMaxBatchBuffersCurrent() { return m_MaxBatchBuffers.CurrentValue.Value; }

TW_UINT32 CTWAINDataSource::GetMaxBatchBuffersDefault() { return m_MaxBatchBuffers.DefaultValue.Value; }

void CTWAINDataSource::SetMaxBatchBuffersRangeConstraint(const CTWAINRange& constraint)
{
    // The application's range is copied over the negotiated range as given; the allowed range is
    // kept apart in m_MaxBatchBuffersAllowed for reset.
    m_MaxBatchBuffers = constraint;
}

// Only the range form is accepted here; an enumeration constraint fails with TWCC_BADVALUE.
void CTWAINDataSource::SetMaxBatchBuffersConstraint(const CTWAINEnumeration&) { ThrowFailure(TWCC_BADVALUE); }

void CTWAINDataSource::SetMaxBatchBuffersCurrent(TW_UINT32 value)
{
    // The value is wrapped with the TWTY_UINT32 item type and handed to the range's SetCurrent.
    m_MaxBatchBuffers.SetCurrent(CTWAINOneValue(value, TWTY_UINT32));
}

TW_UINT32 CTWAINDataSource::ResetMaxBatchBuffers()
{
    // Copying the allowed range back restores bounds, current and default together; the current
    // value is then read from the restored range.
    m_MaxBatchBuffers = m_MaxBatchBuffersAllowed;
    return GetMaxBatchBuffersCurrent();
}

TW_INT32 CTWAINDataSource::QueryMaxBatchBuffersSupport() { return kSettable; }

CTWAINContainer CTWAINDataSource::GetBarCodeSearchModeValues() { return EnumValues(m_BarCodeSearchModes); }

TW_UINT16 CTWAINDataSource::GetBarCodeSearchModeCurrent() { return EnumCurrent(m_BarCodeSearchModes); }

TW_UINT16 CTWAINDataSource::GetBarCodeSearchModeDefault() { return EnumDefault(m_BarCodeSearchModes); }

void CTWAINDataSource::SetBarCodeSearchModeConstraint(const CTWAINEnumeration& constraint)
{
    EnumConstrain(m_BarCodeSearchModes, constraint);
}

void CTWAINDataSource::SetBarCodeSearchModeCurrent(TW_UINT16 value) { EnumSetCurrent(m_BarCodeSearchModes, value); }

TW_UINT16 CTWAINDataSource::ResetBarCodeSearchMode() { return EnumReset(m_BarCodeSearchModes); }

TW_INT32 CTWAINDataSource::QueryBarCodeSearchModeSupport() { return kSettable; }

// Values and current both return the same stored array; only the default is kept separately.
CTWAINArray CTWAINDataSource::GetBarCodeSearchPrioritiesValues() { return m_BarCodeSearchPriorities; }

CTWAINArray CTWAINDataSource::GetBarCodeSearchPrioritiesCurrent() { return m_BarCodeSearchPriorities; }

CTWAINArray CTWAINDataSource::GetBarCodeSearchPrioritiesDefault() { return m_BarCodeSearchPrioritiesDefault; }

// The whole array is replaced by the application's array; no member is merged or kept.
void CTWAINDataSource::SetBarCodeSearchPrioritiesArray(const CTWAINArray& value) { m_BarCodeSearchPriorities = value; }

CTWAINArray CTWAINDataSource::ResetBarCodeSearchPriorities()
{
    // Reset copies the default array over the current one and returns the result.
    m_BarCodeSearchPriorities = m_BarCodeSearchPrioritiesDefault;
    return m_BarCodeSearchPriorities;
}

TW_INT32 CTWAINDataSource::QueryBarCodeSearchPrioritiesSupport() { return kSettable; }

// Returns the array stored at open; read-only.
CTWAINArray CTWAINDataSource::GetSupportedBarCodeTypes() { return m_SupportedBarCodeTypes; }

TW_INT32 CTWAINDataSource::QuerySupportedBarCodeTypesSupport() { return kReadOnly; }

CTWAINContainer CTWAINDataSource::GetPatchCodeSearchModeValues() { return EnumValues(m_PatchCodeSearchModes); }

// Patch code search modes use the same paired helpers as the bar code modes.
TW_UINT16 CTWAINDataSource::GetPatchCodeSearchModeCurrent() { return EnumCurrent(m_PatchCodeSearchModes); }

TW_UINT16 CTWAINDataSource::GetPatchCodeSearchModeDefault() { return EnumDefault(m_PatchCodeSearchModes); }

void CTWAINDataSource::SetPatchCodeSearchModeConstraint(const CTWAINEnumeration& constraint)
{
    EnumConstrain(m_PatchCodeSearchModes, constraint);
}

void CTWAINDataSource::SetPatchCodeSearchModeCurrent(TW_UINT16 value) { EnumSetCurrent(m_PatchCodeSearchModes, value); }

TW_UINT16 CTWAINDataSource::ResetPatchCodeSearchMode() { return EnumReset(m_PatchCodeSearchModes); }

TW_INT32 CTWAINDataSource::QueryPatchCodeSearchModeSupport() { return kSettable; }

CTWAINArray CTWAINDataSource::GetPatchCodeSearchPrioritiesValues() { return m_PatchCodeSearchPriorities; }

// As with bar code priorities, values and current are the same stored array.
CTWAINArray CTWAINDataSource::GetPatchCodeSearchPrioritiesCurrent() { return m_PatchCodeSearchPriorities; }

CTWAINArray CTWAINDataSource::GetPatchCodeSearchPrioritiesDefault() { return m_PatchCodeSearchPrioritiesDefault; }

void CTWAINDataSource::SetPatchCodeSearchPrioritiesArray(const CTWAINArray& value)
{
    // Replaces the whole current priority array.
    m_PatchCodeSearchPriorities = value;
}

CTWAINArray CTWAINDataSource::ResetPatchCodeSearchPriorities()
{
    // Copies the default priority array back and returns it.
    m_PatchCodeSearchPriorities = m_PatchCodeSearchPrioritiesDefault;
    return m_PatchCodeSearchPriorities;
}

TW_INT32 CTWAINDataSource::QueryPatchCodeSearchPrioritiesSupport() { return kSettable; }

CTWAINArray CTWAINDataSource::GetSupportedPatchCodeTypes() { return m_SupportedPatchCodeTypes; }

TW_INT32 CTWAINDataSource::QuerySupportedPatchCodeTypesSupport() { return kReadOnly; }

// ---- printers ----

CTWAINContainer CTWAINDataSource::GetPrinterValues() { return EnumValues(m_Printers); }

// The current printer is the index used for both the printer mode lists and the printer string
// lists.
TW_UINT16 CTWAINDataSource::GetPrinterCurrent() { return EnumCurrent(m_Printers); }

TW_UINT16 CTWAINDataSource::GetPrinterDefault() { return EnumDefault(m_Printers); }

void CTWAINDataSource::SetPrinterConstraint(const CTWAINEnumeration& constraint)
{
    EnumConstrain(m_Printers, constraint);
}

// A successful change here switches which mode list and which string list later calls reach.
void CTWAINDataSource::SetPrinterCurrent(TW_UINT16 value) { EnumSetCurrent(m_Printers, value); }

TW_UINT16 CTWAINDataSource::ResetPrinter() { return EnumReset(m_Printers); }

TW_INT32 CTWAINDataSource::QueryPrinterSupport() { return kSettable; }

CTWAINContainer CTWAINDataSource::GetPrinterModeValues() { return EnumValues(PrinterModePair()); }

// Printer mode accessors act on the list of the printer current at the time of the call.
TW_UINT16 CTWAINDataSource::GetPrinterModeCurrent() { return EnumCurrent(PrinterModePair()); }

TW_UINT16 CTWAINDataSource::GetPrinterModeDefault() { return EnumDefault(PrinterModePair()); }

void CTWAINDataSource::SetPrinterModeConstraint(const CTWAINEnumeration& constraint)
{
    EnumConstrain(PrinterModePair(), constraint);
}

void CTWAINDataSource::SetPrinterModeCurrent(TW_UINT16 value) { EnumSetCurrent(PrinterModePair(), value); }

TW_UINT16 CTWAINDataSource::ResetPrinterMode() { return EnumReset(PrinterModePair()); }

TW_INT32 CTWAINDataSource::QueryPrinterModeSupport() { return kSettable; }

// Values, current and default all return the same per-printer list, so no separate default is
// kept.
CTWAINContainer CTWAINDataSource::GetPrinterStringValues() { return CTWAINContainer(PrinterStringList()); }

CTWAINEnumeration CTWAINDataSource::GetPrinterStringCurrent() { return PrinterStringList(); }

CTWAINEnumeration CTWAINDataSource::GetPrinterStringDefault() { return PrinterStringList(); }

void CTWAINDataSource::SetPrinterStringConstraint(const CTWAINEnumeration& constraint)
{
    // Replaces the whole string list of the current printer; the other printers' lists are
    // unchanged.
    PrinterStringList() = constraint;
}

void CTWAINDataSource::SetPrinterStringCurrent(const std::string& value)
{
    // After the clear and add, the current printer's list holds exactly this one string.
    CTWAINEnumeration& list = PrinterStringList();
    list.Clear();
    list.Add(CTWAINOneValue(value, TWTY_STR255), true, true);
}

// The strings have no list of their own to go back to.
CTWAINEnumeration CTWAINDataSource::ResetPrinterString() { return PrinterStringList(); }

// Reported as settable; reset returns the list as it stands rather than restoring earlier strings.
TW_INT32 CTWAINDataSource::QueryPrinterStringSupport() { return kSettable; }

// ---- custom capabilities: none in the framework ----

bool CTWAINDataSource::GetCustomCapValues(TW_UINT16, CTWAINContainer&) { return false; }

// Each custom capability hook returns false for every id and leaves the container untouched.
bool CTWAINDataSource::GetCustomCapCurrent(TW_UINT16, CTWAINContainer&) { return false; }

bool CTWAINDataSource::GetCustomCapDefault(TW_UINT16, CTWAINContainer&) { return false; }

bool CTWAINDataSource::SetCustomCap(TW_UINT16, CTWAINContainer&) { return false; }

bool CTWAINDataSource::ResetCustomCap(TW_UINT16, CTWAINContainer&) { return false; }

bool CTWAINDataSource::QueryCustomCapSupport(TW_UINT16, TW_INT32&) { return false; }

// ---- set-up at open ----

bool CTWAINDataSource::InitializeCapabilities()
{
    // The hooks add their values to the allowed lists again: what a list
    // holds stays, nothing is removed. Each negotiated list starts from its
    // allowed list, so a capability an application constrained in an
    // earlier opening starts from the full set again.
    auto fill = [](CTWAINEnumPair& pair, auto init) {
        // The hook receives only the allowed list; the negotiated side is never handed to it.
        init(pair.Allowed);
        // Reset must follow the init so the negotiated list picks up the values the hook just
        // added.
        pair.Reset();
    };

    fill(m_Units, [this](CTWAINEnumeration& list) { InitUnits(list); });
    InitPixelFlavors(m_PixelFlavors);
    // Pixel types are filled before the bit depth loop because allowedPixelType reads
    // m_PixelTypes.Allowed.
    fill(m_PixelTypes, [this](CTWAINEnumeration& list) { InitPixelTypes(list); });

    // Membership test against the allowed pixel types, used by both the fill loop and the reset
    // loop below.
    auto allowedPixelType = [this](TW_UINT16 type) { return m_PixelTypes.Allowed.Contains(CTWAINOneValue(type)); };
    // Only slots whose index is an allowed pixel type are filled. With allowed types {0, 2}, slots
    // 0 and 2 get InitBitDepths(0, …) and InitBitDepths(2, …), and slot 1 is left as it was.
    for (TW_UINT16 type = 0; type < std::size(m_BitDepths); ++type) {
        if (allowedPixelType(type))
            fill(m_BitDepths[type], [this, type](CTWAINEnumeration& list) { InitBitDepths(type, list); });
    }

    fill(m_PlanarChunky, [this](CTWAINEnumeration& list) { InitPlanarChunky(list); });
    fill(m_XResolutions, [this](CTWAINEnumeration& list) { InitXResolutions(list); });
    fill(m_YResolutions, [this](CTWAINEnumeration& list) { InitYResolutions(list); });

    // The dimensions are set in inches, the unit every width and height getter converts from.
    InitPhysicalDimensions(m_MinimumWidth, m_MinimumHeight, m_PhysicalWidth, m_PhysicalHeight);
    // Feeder alignment, supported capabilities, job control and bit orders have no allowed/current
    // split, so their hooks fill the fields directly instead of going through fill.
    InitFeederAlignment(m_FeederAlignment);
    InitSupportedCaps(m_SupportedCaps);
    InitJobControl(m_JobControl);
    InitBitOrders(m_BitOrders);
    fill(m_ImageFileFormats, [this](CTWAINEnumeration& list) { InitImageFileFormats(list); });
    fill(m_Orientations, [this](CTWAINEnumeration& list) { InitOrientations(list); });
    fill(m_SupportedSizes, [this](CTWAINEnumeration& list) { InitSupportedSizes(list); });
    // Transfer mechanisms are filled before the compression loop because allowedMech reads
    // m_XferMechs.Allowed.
    fill(m_XferMechs, [this](CTWAINEnumeration& list) { InitXferMechs(list); });

    auto allowedMech = [this](TW_UINT16 mech) { return m_XferMechs.Allowed.Contains(CTWAINOneValue(mech)); };
    // As with bit depths, only the compression slots of allowed mechanisms are filled.
    for (TW_UINT16 mech = 0; mech < std::size(m_Compressions); ++mech) {
        if (allowedMech(mech))
            fill(m_Compressions[mech], [this, mech](CTWAINEnumeration& list) { InitCompressions(mech, list); });
    }

    // Units are reset before the resolution, layout and frame resets, so those run with the
    // default units current.
    ResetUnits();
    if (IsCapSupported(ICAP_XRESOLUTION))
        ResetXResolution();
    if (IsCapSupported(ICAP_YRESOLUTION))
        ResetYResolution();
    // Layout, file and memory transfer set-up and orientation are reset without an IsCapSupported
    // check, unlike the guarded resets around them.
    ResetImageLayout();
    ResetSetupFileXfer();
    ResetSetupMemXfer();
    ResetOrientation();

    if (IsCapSupported(CAP_AUTOFEED))
        ResetAutoFeed();
    if (IsCapSupported(CAP_DUPLEXENABLED))
        ResetDuplexEnabled();
    if (IsCapSupported(CAP_INDICATORS))
        ResetIndicators();
    if (IsCapSupported(CAP_JOBCONTROL))
        ResetJobControl();
    if (IsCapSupported(CAP_XFERCOUNT))
        ResetXferCount();
    if (IsCapSupported(ICAP_PIXELTYPE))
        ResetPixelType();

    // Every pixel type's bit depth (and palette) at its default.
    if (IsCapSupported(ICAP_BITDEPTH) && IsCapSupported(ICAP_PIXELTYPE)) {
        // Starts the loop from the default pixel type; the loop then makes each allowed type
        // current in turn so ResetBitDepth, through BitDepthPair, reaches that type's own list.
        ResetPixelType();
        for (TW_UINT16 type = 0; type < std::size(m_BitDepths); ++type) {
            if (!allowedPixelType(type))
                continue;
            // With TWPT_BW (0), TWPT_GRAY (1) and TWPT_RGB (2) allowed, types 0 and 1 get
            // ResetPalette8 and ResetBitDepth, while type 2 gets only ResetBitDepth.
            SetPixelTypeCurrent(type);
            if (type == TWPT_BW || type == TWPT_GRAY)
                ResetPalette8();
            ResetBitDepth();
        }
    }

    // The loop leaves the last allowed type current, so this second reset must come after it to
    // return the pixel type to its default.
    if (IsCapSupported(ICAP_PIXELTYPE))
        ResetPixelType();
    if (IsCapSupported(ICAP_XFERMECH))
        ResetXferMech();
    if (IsCapSupported(ICAP_IMAGEFILEFORMAT))
        ResetImageFileFormat();
    if (IsCapSupported(ICAP_PIXELFLAVOR))
        ResetPixelFlavor();
    if (IsCapSupported(ICAP_PLANARCHUNKY))
        ResetPlanarChunky();

    // Resets every allowed mechanism's list directly through its pair, because ResetCompression
    // would reach only the current mechanism's list through CompressionPair.
    for (TW_UINT16 mech = 0; mech < std::size(m_Compressions); ++mech) {
        if (!allowedMech(mech))
            continue;
        // A CTWAINException from one mechanism's list is swallowed, so that list is skipped and
        // the remaining mechanisms are still reset.
        try {
            m_Compressions[mech].Reset();
        } catch (const CTWAINException&) {
        }
    }

    // Frames are reset without a support check, after units and layout have been reset.
    ResetFrames();
    if (IsCapSupported(ICAP_UNDEFINEDIMAGESIZE))
        ResetUndefinedImageSize();
    // The multipage TIFF setting is cleared directly rather than through a reset method.
    if (IsCapSupported(CUSTCAP_MULTIPAGETIFF))
        m_MultipageTIFF = 0;
    ResetSupportedSizes();
    // This is the only return; failures anywhere else in this method leave it by exception, since
    // the only catch is the compression loop.
    return true;
}

} // namespace Trellis
