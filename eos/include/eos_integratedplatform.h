/* Options of integrated platforms (Steam, consoles) given at platform creation. */
#ifndef EOS_INTEGRATEDPLATFORM_H
#define EOS_INTEGRATEDPLATFORM_H

#include "eos_types.h"

EOS_EXTERN_C_BEGIN

#define EOS_INTEGRATEDPLATFORM_CREATEINTEGRATEDPLATFORMOPTIONSCONTAINER_API_LATEST 1
typedef struct EOS_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions {
    int32_t ApiVersion;
} EOS_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions;

EOS_DECLARE_FUNC(EOS_EResult)
EOS_IntegratedPlatform_CreateIntegratedPlatformOptionsContainer(
    const EOS_IntegratedPlatform_CreateIntegratedPlatformOptionsContainerOptions* Options,
    EOS_HIntegratedPlatformOptionsContainer* OutIntegratedPlatformOptionsContainerHandle);

/* Null is allowed. */
EOS_DECLARE_FUNC(void)
EOS_IntegratedPlatformOptionsContainer_Release(
    EOS_HIntegratedPlatformOptionsContainer IntegratedPlatformOptionsContainerHandle);

EOS_EXTERN_C_END

#endif /* EOS_INTEGRATEDPLATFORM_H */
