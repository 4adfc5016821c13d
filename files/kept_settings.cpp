#include "files/kept_settings.h"

#include "core/node_records.h"
#include "core/view_matrix.h"
#include "files/document_state.h"
#include "files/file_roles.h"
#include "forcefield/force_fields.h"

namespace files {

KeptDocumentSettings::KeptDocumentSettings()
    : temperature_(GetSysValue()),
      forceField_(GetCurrentForceField()),
      charge_(SystemCharge()->TotalCharge()),
      multiplicity_(SystemCharge()->Multiplicity()),
      view_(GetViewMatrix()),
      zoom_(GetZoomFactor()) {
  size_t length = 0;
  const char* comment = GetCommentText(&length);
  comment_.assign(comment, length);
  GetClipSlab(&nearPlane_, &farPlane_);
}

void KeptDocumentSettings::Restore() const {
  size_t length = 0;
  const char* comment = GetCommentText(&length);
  if (std::string(comment, length) != comment_) SetCommentText(comment_);
  if (GetSysValue() != temperature_) SetSysValue(temperature_);
  if (GetCurrentForceField() != forceField_) SetCurrentForceFieldValue(forceField_);
  ChargeAndMultiplicity& charge = SystemCharge().Get();
  if (charge.TotalCharge() != charge_) charge.SetTotalCharge(charge_, false);
  if (charge.Multiplicity() != multiplicity_) charge.SetMultiplicity(multiplicity_, false);
  // The zoom is only ever multiplied: a quotient and its product may each
  // round, so a step or two more may be needed to land on it exactly.
  for (int step = 0; step < 4 && GetZoomFactor() != zoom_; ++step) ZoomView(zoom_ / GetZoomFactor(), 0);
  SetViewMatrix(view_);
  SetClipSlab(nearPlane_, farPlane_, false);
  MarkViewChanged(false);
}

}  // namespace files
