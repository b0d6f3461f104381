#pragma once

#include "analysis/ecg/EcgKernels.h"

#include <hwy/targets.h>

#include <QString>

#include <functional>

// Runs body once for every SIMD target this machine supports and the program was built
// for (the widest first), with dispatch forced to it; the machine's own choice is back
// afterwards. Header-only: only tests that link the SIMD library include it.
inline void forEachSimdTarget(const std::function<void(const QString& target)>& body)
{
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        body(QString::fromLatin1(hwy::TargetName(target)));
    }
    hwy::SetSupportedTargetsForTest(0);
}

// Runs body once for every path of the R-peak and wavelet kernels (EcgKernels) this machine
// has, the widest first and the scalar loops last, with the kernels held to it; their own
// choice is back afterwards.
inline void forEachEcgKernelPath(const std::function<void(EcgKernels::Path path)>& body)
{
    using EcgKernels::Path;
    for (const Path path : {Path::Avx512, Path::Avx, Path::Scalar}) {
        if (int(path) > int(EcgKernels::widestPath()))
            continue;
        EcgKernels::setPathForTest(path);
        body(path);
    }
    EcgKernels::restorePathForTest();
}
