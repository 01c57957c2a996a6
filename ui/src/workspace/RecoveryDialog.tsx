// Offered at start-up when the browser holds a recovery copy of a local
// document: restore it, or discard it and start fresh. Until the user
// decides, autosave leaves the copy alone.
import { useState } from 'react';
import type { EngineBridge } from '../bridge/engineBridge';
import type { RecoveryOffer } from '../persistence/autosave';
import { errorMessage } from '../shell/errorMessage';

export interface RecoveryDialogProps {
  offer: RecoveryOffer;
  bridge: Pick<EngineBridge, 'restoreRecovery' | 'discardRecovery'>;
  onClose: () => void;
}

export function RecoveryDialog({ offer, bridge, onClose }: RecoveryDialogProps) {
  const [running, setRunning] = useState<'restore' | 'discard' | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  const answer = (choice: 'restore' | 'discard') => {
    setRunning(choice);
    setFailure(null);
    const work = choice === 'restore' ? bridge.restoreRecovery() : bridge.discardRecovery();
    work.then(onClose, (error: unknown) => {
      setRunning(null);
      setFailure(errorMessage(error));
    });
  };

  const savedAt = new Date(offer.savedAtMs).toLocaleString();
  return (
    <div className="tavro-modal-backdrop">
      <div className="tavro-modal" role="dialog" aria-modal="true" aria-labelledby="tavro-recovery-title">
        <h2 id="tavro-recovery-title">Recover your local document</h2>
        <p>
          {`A document saved in this browser at ${savedAt} is available. Restore it to continue editing, or discard the recovery copy to start fresh.`}
        </p>
        {failure !== null && (
          <p className="tavro-modal-error" role="alert">
            {`The recovery copy was kept. ${failure}`}
          </p>
        )}
        <div className="tavro-modal-actions">
          <button type="button" disabled={running !== null} onClick={() => answer('discard')}>
            {running === 'discard' ? 'Discarding…' : 'Discard'}
          </button>
          <button
            type="button"
            className="tavro-button-primary"
            disabled={running !== null}
            onClick={() => answer('restore')}
            autoFocus
          >
            {running === 'restore' ? 'Restoring…' : 'Restore'}
          </button>
        </div>
      </div>
    </div>
  );
}
