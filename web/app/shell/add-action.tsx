import { useState, type ReactNode } from 'react';
import { extensions, type AddAction, type AddActionDialog } from '../extensions/registry';
import { InviteDialog } from '../members/invite-dialog';
import { Button, type ButtonProps } from '../ui/button';

/** The shell catalog's label of each add action. */
export const ADD_ACTION_LABELS = { newIssue: 'toolbarNewIssue', newSprint: 'toolbarNewSprint', inviteMember: 'toolbarInviteMember' } as const;

// Add actions whose dialog the shell owns itself.
const SHELL_ADD_ACTIONS: Partial<Record<AddAction, AddActionDialog>> = { inviteMember: InviteDialog };

/**
 * A button that opens the dialog an area registered for an add action;
 * nothing while no area has.
 */
export function AddActionButton({ action, children, ...buttonProps }: { action: AddAction; children: ReactNode } & Omit<ButtonProps, 'onClick'>) {
  const [open, setOpen] = useState(false);
  const Dialog = SHELL_ADD_ACTIONS[action] ?? extensions().addActions[action];
  if (!Dialog) return null;
  return (
    <>
      <Button data-add-action={action} {...buttonProps} onClick={() => setOpen(true)}>
        {children}
      </Button>
      <Dialog open={open} onOpenChange={setOpen} />
    </>
  );
}
