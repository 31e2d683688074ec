// Who the user is here, as the interface shows it: the platform owner may look
// through a lens (S.viewAs: 'owner', 'manager' or 'member'); these accessors
// answer for the lens, never for the server, which still acts for the
// signed-in user. The bridge's hook table may stand in for the hooked ones.

const LENSES = ['owner', 'manager', 'member'];

// The platform-owner flag of the signed-in user, whatever the lens.
function realMaster() {
  return !!S.isMasterFlag;
}

// The platform owner's lens ('owner' when unset); nothing for everyone else.
function viewAs() {
  if (!realMaster()) return undefined;
  return LENSES.includes(S.viewAs) ? S.viewAs : 'owner';
}

function isMaster() {
  return viaHook('isMaster', () => realMaster() && viewAs() === 'owner');
}

function isManager() {
  if (viewAs() === 'member') return false;
  return S.myRole === 'manager';
}

// The signed-in user as a member record.
function meMember() {
  return viaHook('meMember', () => ({
    nick: S.me,
    role: S.myRole || 'member',
    quota: Number(S.myQuota) || 0,
    mode: S.myCapMode || 'manual',
  }));
}

// Baht counted against a cap.
function capUsedOf(member) {
  return viaHook(
    'capUsedOf',
    (m) => {
      if (!m || m.nick === S.me) return Number(S.myCapUsed) || 0;
      return Number(m.capUsed) || 0;
    },
    member,
  );
}

// Baht left under a member's cap; Infinity without a cap.
function quotaLeftOf(member) {
  return viaHook(
    'quotaLeftOf',
    (m) => {
      const cap = Number(m && m.quota) || 0;
      if (cap <= 0) return Infinity;
      let used;
      if (!m || m.nick === S.me) {
        used = S.myCapUsed !== undefined && S.myCapUsed !== null ? S.myCapUsed : S.mySpent;
      } else {
        used = m.capUsed;
      }
      return Math.max(0, cap - (Number(used) || 0));
    },
    member,
  );
}

// A member's spend in satang (0 for an unknown username).
function memberSpend(nick) {
  return viaHook(
    'memberSpend',
    (n) => {
      const m = ((S.org && S.org.members) || []).find((x) => x.nick === n);
      return m ? Math.round((Number(m.spent) || 0) * 100) : 0;
    },
    nick,
  );
}
