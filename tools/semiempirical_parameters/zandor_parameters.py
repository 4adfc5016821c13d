"""The shipped Zandor parameter set ("default.abp").

Zandor is CNDO/2 (version 1) or INDO (version 2, "Add INDO Terms") on values
given per Zandor atom type instead of per element. A line of an ".abp" file is
a type name and 14 values (docs/semiempirical-parameters.md):

  1-9   what columns 1-9 of the CNDO/INDO file (semi01a) mean
  10-11 not used (0)
  12    the free atom's energy under CNDO/2, 13 under INDO, 14 its heat of
        formation (semi01a's columns 10-12): shown by the editing dialog, not
        read by the computation

The default set holds, for each Zandor type whose element has CNDO/INDO values
in semi01a, those element values, so that Zandor gives the CNDO/2 and INDO
numbers out of the box; the other types have no line, and a system that holds
them is refused, naming the type. No published table gives free-atom energies
or heats for these methods, so values 12-14 are 0.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_semiempirical_parameters as semi  # noqa: E402


def default_set_text(types):
    """The text of default.abp for the Zandor types `types`, a list of
    (type name, atomic number)."""
    cndo = semi.cndo_rows()
    lines = ["; Zandor parameters: a type name and 14 values a line. Column layout: docs/semiempirical-parameters.md.",
             "; Values 1-9: semi01a's columns 1-9; 10-11 not used; 12-14 free-atom energies and heat (0, not used).",
             "; Each type holds the CNDO/2 and INDO values of its element, from:"]
    lines += [";   " + text.strip() for text in semi.TABLE_CNDO_SOURCE + semi.TABLE_CNDO_D_SOURCE + semi.TABLE_INDO_SOURCE]
    lines.append("; Types whose element those tables lack have no line; edits go to the user's own copy.")
    for name, z in types:
        row = cndo.get(z)
        if row is None:
            continue
        values = row[0:9] + [0, 0] + row[9:12]
        lines.append(" ".join([name] + [semi.number(v) for v in values]))
    return "\n".join(lines) + "\n"
