// The Print Schema keyword tables: one class per family table, each with one
// instance that is built when the module loads (in the order below, the media
// size table before the media size keywords, which are read from it) and
// destroyed when it unloads. Instance() also builds a table that is asked for
// earlier, while another initialiser runs.
#pragma once

#include "base/xps/printschema/SchemaBase.h"
#include "base/xps/printschema/SchemaEnums.h"
#include "base/xps/printschema/SchemaNamespace.h"

namespace base {
namespace xps {
namespace printschema {

class CollateFeature final : public SchemaBase<CollateSchema::eFeature> {
 public:
  static const CollateFeature& Instance();

 private:
  CollateFeature();
};

class CollateOption final : public SchemaBase<CollateSchema::eOption> {
 public:
  static const CollateOption& Instance();

 private:
  CollateOption();
};

class CopiesFeature final : public SchemaBase<CopiesSchema::eFeature> {
 public:
  static const CopiesFeature& Instance();

 private:
  CopiesFeature();
};

class DlutContentTypeFeature final : public SchemaBase<DlutContentTypeSchema::eFeature> {
 public:
  static const DlutContentTypeFeature& Instance();

 private:
  DlutContentTypeFeature();
};

class DlutContentTypeOption final : public SchemaBase<DlutContentTypeSchema::eOption> {
 public:
  static const DlutContentTypeOption& Instance();

 private:
  DlutContentTypeOption();
};

class DuplexFeature final : public SchemaBase<DuplexSchema::eFeature> {
 public:
  static const DuplexFeature& Instance();

 private:
  DuplexFeature();
};

class DuplexOption final : public SchemaBase<DuplexSchema::eOption> {
 public:
  static const DuplexOption& Instance();

 private:
  DuplexOption();
};

class KeslTypeFeature final : public SchemaBase<KeslTypeSchema::eFeature> {
 public:
  static const KeslTypeFeature& Instance();

 private:
  KeslTypeFeature();
};

class KeslTypeOption final : public SchemaBase<KeslTypeSchema::eOption> {
 public:
  static const KeslTypeOption& Instance();

 private:
  KeslTypeOption();
};

class KeslVersionFeature final : public SchemaBase<KeslVersionSchema::eFeature> {
 public:
  static const KeslVersionFeature& Instance();

 private:
  KeslVersionFeature();
};

class KeslVersionOption final : public SchemaBase<KeslVersionSchema::eOption> {
 public:
  static const KeslVersionOption& Instance();

 private:
  KeslVersionOption();
};

class IcmModeFeature final : public SchemaBase<IcmModeSchema::eFeature> {
 public:
  static const IcmModeFeature& Instance();

 private:
  IcmModeFeature();
};

class IcmModeOption final : public SchemaBase<IcmModeSchema::eOption> {
 public:
  static const IcmModeOption& Instance();

 private:
  IcmModeOption();
};

class InputBinFeature final : public SchemaBase<InputBinSchema::eFeature> {
 public:
  static const InputBinFeature& Instance();

 private:
  InputBinFeature();
};

class InputBinOption final : public SchemaBase<InputBinSchema::eOption> {
 public:
  static const InputBinOption& Instance();

 private:
  InputBinOption();
};

class InputBinFeedDirection final : public SchemaBase<InputBinSchema::eFeedDirection> {
 public:
  static const InputBinFeedDirection& Instance();

 private:
  InputBinFeedDirection();
};

class MediaSizeFeature final : public SchemaBase<MediaSizeSchema::eFeature> {
 public:
  static const MediaSizeFeature& Instance();

 private:
  MediaSizeFeature();
};

class MediaSizeOption final : public SchemaBase<MediaSizeSchema::eOption> {
 public:
  static const MediaSizeOption& Instance();

 private:
  MediaSizeOption();
};

class NupDirectionFeature final : public SchemaBase<NupDirectionSchema::eFeature> {
 public:
  static const NupDirectionFeature& Instance();

 private:
  NupDirectionFeature();
};

class NupDirectionOption final : public SchemaBase<NupDirectionSchema::eOption> {
 public:
  static const NupDirectionOption& Instance();

 private:
  NupDirectionOption();
};

class NupFeature final : public SchemaBase<NupSchema::eFeature> {
 public:
  static const NupFeature& Instance();

 private:
  NupFeature();
};

class OptionalPjlJobAttributesFeature final : public SchemaBase<OptionalPjlJobAttributesSchema::eFeature> {
 public:
  static const OptionalPjlJobAttributesFeature& Instance();

 private:
  OptionalPjlJobAttributesFeature();
};

class OptionalPjlJobAttributesOption final : public SchemaBase<OptionalPjlJobAttributesSchema::eOption> {
 public:
  static const OptionalPjlJobAttributesOption& Instance();

 private:
  OptionalPjlJobAttributesOption();
};

class OrientationFeature final : public SchemaBase<OrientationSchema::eFeature> {
 public:
  static const OrientationFeature& Instance();

 private:
  OrientationFeature();
};

class OrientationOption final : public SchemaBase<OrientationSchema::eOption> {
 public:
  static const OrientationOption& Instance();

 private:
  OrientationOption();
};

class OutputColorFeature final : public SchemaBase<OutputColorSchema::eFeature> {
 public:
  static const OutputColorFeature& Instance();

 private:
  OutputColorFeature();
};

class OutputColorOption final : public SchemaBase<OutputColorSchema::eOption> {
 public:
  static const OutputColorOption& Instance();

 private:
  OutputColorOption();
};

class ResolutionFeature final : public SchemaBase<ResolutionSchema::eFeature> {
 public:
  static const ResolutionFeature& Instance();

 private:
  ResolutionFeature();
};

class ResolutionOption final : public SchemaBase<ResolutionSchema::eOption> {
 public:
  static const ResolutionOption& Instance();

 private:
  ResolutionOption();
};

class ScalingFeature final : public SchemaBase<ScalingSchema::eFeature> {
 public:
  static const ScalingFeature& Instance();

 private:
  ScalingFeature();
};

class ScalingOption final : public SchemaBase<ScalingSchema::eOption> {
 public:
  static const ScalingOption& Instance();

 private:
  ScalingOption();
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
